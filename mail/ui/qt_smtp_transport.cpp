#include "mail/ui/qt_smtp_transport.h"

#include <QHostInfo>
#include <QTimer>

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

}  // namespace

QtSmtpTransport::QtSmtpTransport(QObject* parent) : QObject(parent) {
    // Commands and the final dot are small writes; waiting for the peer's
    // delayed acknowledgement of the data before them costs 40 ms a message.
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (implicitTls_) startSession();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &QtSmtpTransport::onReadyRead);
    connect(&socket_, &QTcpSocket::bytesWritten, this, &QtSmtpTransport::onBytesWritten);
    connect(&socket_, &QTcpSocket::disconnected, this, &QtSmtpTransport::onDisconnected);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &QtSmtpTransport::onError);
    // Qt stops reading from the system at this size, which bounds what a
    // server that never ends its line can make us hold.
    socket_.setReadBufferSize(64 * 1024);
    silence_.setSingleShot(true);
    silence_.setInterval(kDefaultSilenceLimit);
    connect(&silence_, &QTimer::timeout, this, &QtSmtpTransport::onSilence);
}

void QtSmtpTransport::Connect(const std::string& host, const std::string& port, const std::string&) {
    bool isNumber = false;
    const uint number = QString::fromStdString(port).trimmed().toUInt(&isNumber);
    if (!isNumber || number == 0 || number > 65535)
        throw NumberedError(380, "Winsock.Connect", "Invalid port: " + port);
    closing_ = false;
    tls_.reset();
    host_ = host;
    socket_.abort();
    socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(number));
    silence_.start();
}

bool QtSmtpTransport::ReadyToSend() const {
    return socket_.state() == QAbstractSocket::ConnectedState && socket_.bytesToWrite() == 0;
}

void QtSmtpTransport::SendData(std::string_view bytes) {
    if (bytes.empty()) {
        // Nothing reaches the socket, so it would never say it has written.
        QTimer::singleShot(0, this, [this] {
            if (engine_ && !closing_) engine_->OnSent();
        });
        return;
    }
    if (tls_) {
        tls_->write(bytes);
        return flushTls();
    }
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

bool QtSmtpTransport::StartTls() {
    if (socket_.state() != QAbstractSocket::ConnectedState || tls_) return false;
    return startSession();
}

bool QtSmtpTransport::startSession() {
    try {
        tls_ = std::make_unique<TlsSession>(TlsOptions{host_, caFile_});
    } catch (const NumberedError& error) {
        if (engine_ && !closing_) engine_->OnError(static_cast<std::int32_t>(error.number()), error.description());
        return false;
    }
    flushTls();
    return true;
}

// Writes what the session has to send, and reports a session that failed.
void QtSmtpTransport::flushTls() {
    const std::string out = tls_->takeOutgoing();
    if (!out.empty()) socket_.write(out.data(), static_cast<qint64>(out.size()));
    if (!tls_->error().empty() && engine_ && !closing_) engine_->OnError(kTlsErrorNumber, tls_->error());
}

void QtSmtpTransport::Close() {
    closing_ = true;
    silence_.stop();
    // A graceful close when nothing is left to write; cutting the connection
    // otherwise keeps an abandoned message from going out.
    if (socket_.bytesToWrite() == 0) socket_.disconnectFromHost();
    else socket_.abort();
}

std::string QtSmtpTransport::LocalHostName() const { return QHostInfo::localHostName().toStdString(); }

void QtSmtpTransport::onReadyRead() {
    const QByteArray bytes = socket_.readAll();
    silence_.start();
    if (!engine_ || closing_) return;
    if (!tls_) return engine_->OnReceived(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    tls_->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    flushTls();
    const std::string plain = tls_ ? tls_->takeIncoming() : std::string();
    if (!plain.empty() && engine_ && !closing_) engine_->OnReceived(plain);
}

void QtSmtpTransport::onBytesWritten() {
    silence_.start();
    if (engine_ && !closing_ && socket_.bytesToWrite() == 0) engine_->OnSent();
}

void QtSmtpTransport::onDisconnected() {
    if (engine_ && !closing_) engine_->OnClosed();
}

void QtSmtpTransport::onSilence() {
    if (engine_ && !closing_ && engine_->running()) engine_->OnError(10060, "Connection timed out: the server did not answer");
}

void QtSmtpTransport::onError(QAbstractSocket::SocketError error) {
    // The peer's hang-up is a close, not a failure; the engine judges it by its state.
    if (error == QAbstractSocket::RemoteHostClosedError || closing_ || !engine_) return;
    engine_->OnError(winsockNumber(error), socket_.errorString().toStdString());
}

}  // namespace tolvar::mail
