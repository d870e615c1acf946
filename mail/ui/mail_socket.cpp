#include "mail/ui/mail_socket.h"

#include "platform/numbered_error.h"

namespace tolvar::mail {
namespace {

// The socket's failures under the numbers hosts know from Winsock; the rest
// above 10000, so that no failure ever reads as code 0.
std::int32_t winsockNumber(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError: return 10061;
        case QAbstractSocket::HostNotFoundError: return 11001;
        case QAbstractSocket::SocketTimeoutError: return 10060;
        case QAbstractSocket::NetworkError: return 10050;
        case QAbstractSocket::SocketAccessError: return 10013;
        case QAbstractSocket::SocketResourceError: return 10055;
        default: return 10000 + static_cast<std::int32_t>(error) + 1;
    }
}

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

}  // namespace

MailSocket::MailSocket(QObject* parent) : QObject(parent) {
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // Commands and the final dot are small writes; waiting for the peer's
        // delayed acknowledgement of the data before them costs 40 ms a message.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (tlsWanted_) startSession();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &MailSocket::onReadyRead);
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] {
        silence_.start();
        if (listening() && socket_.bytesToWrite() == 0) events_->OnSent();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        if (listening()) events_->OnClosed();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, &MailSocket::onError);
    // Qt stops reading from the system at this size, which bounds what a
    // server that never ends its line can make us hold at once.
    socket_.setReadBufferSize(64 * 1024);
    silence_.setSingleShot(true);
    silence_.setInterval(kDefaultSilenceLimit);
    connect(&silence_, &QTimer::timeout, this, [this] {
        if (listening() && events_->running()) events_->OnError(10060, "Connection timed out: the server did not answer");
    });
}

void MailSocket::connectTo(const std::string& host, const std::string& port) {
    bool isNumber = false;
    const uint number = QString::fromStdString(port).trimmed().toUInt(&isNumber);
    if (!isNumber || number == 0 || number > 65535) throw NumberedError(380, "Winsock.Connect", "Invalid port: " + port);
    closing_ = false;
    tlsWanted_ = false;
    tls_.reset();
    socket_.abort();
    socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(number));
    silence_.start();
}

bool MailSocket::readyToSend() const {
    return socket_.state() == QAbstractSocket::ConnectedState && socket_.bytesToWrite() == 0;
}

void MailSocket::send(std::string_view bytes) {
    if (bytes.empty()) {
        // Nothing reaches the socket, so it would never say it has written.
        QTimer::singleShot(0, this, [this] {
            if (listening()) events_->OnSent();
        });
        return;
    }
    if (!tls_) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return;
    }
    tls_->write(bytes);
    flushTls();
}

bool MailSocket::startTls(TlsOptions options) {
    if (tls_) return false;
    tlsOptions_ = std::move(options);
    if (socket_.state() == QAbstractSocket::ConnectedState) return startSession();
    tlsWanted_ = true;
    return true;
}

bool MailSocket::startSession() {
    tlsWanted_ = false;
    try {
        tls_ = std::make_unique<TlsSession>(tlsOptions_);
    } catch (const NumberedError& error) {
        if (listening()) events_->OnError(static_cast<std::int32_t>(error.number()), error.description());
        return false;
    }
    flushTls();
    return true;
}

// Writes what the session has to send, and reports a session that failed.
void MailSocket::flushTls() {
    const std::string out = tls_->takeOutgoing();
    if (!out.empty()) socket_.write(out.data(), static_cast<qint64>(out.size()));
    if (!tls_->error().empty() && listening()) events_->OnError(kTlsErrorNumber, tls_->error());
}

void MailSocket::close() {
    closing_ = true;
    silence_.stop();
    // A graceful close when nothing is left to write; cutting the connection
    // otherwise keeps an abandoned message from going out.
    if (socket_.bytesToWrite() == 0) socket_.disconnectFromHost();
    else socket_.abort();
}

void MailSocket::onReadyRead() {
    const QByteArray bytes = socket_.readAll();
    silence_.start();
    if (!listening()) return;
    if (!tls_) return events_->OnReceived(view(bytes));
    tls_->feed(view(bytes));
    flushTls();
    const std::string plain = tls_ && !closing_ ? tls_->takeIncoming() : std::string();
    if (!plain.empty() && listening()) events_->OnReceived(plain);
}

void MailSocket::onError(QAbstractSocket::SocketError error) {
    // The peer's hang-up is a close, which the engine judges by its state.
    if (error == QAbstractSocket::RemoteHostClosedError || !listening()) return;
    events_->OnError(winsockNumber(error), socket_.errorString().toStdString());
}

}  // namespace tolvar::mail
