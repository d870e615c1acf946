/*
 * Carries the POP engine's bytes over a Qt TCP socket, optionally through a TlsSession, and turns
 * the socket's signals into the engine's OnSent, OnReceived, OnClosed and OnError calls. Connect
 * resets the state and starts the connection. StartTls starts the session at once, or sets
 * tlsWanted_ so that the connected handler starts it. Once TLS is on, SendData and onReadyRead
 * route bytes through the session, and flushTls writes whatever the session produces. The
 * single-shot silence_ timer restarts on each connect, write and read. closing_, set by Close and
 * cleared by Connect, keeps engine callbacks from firing in between.
 */
#include "mail/ui/pop_transport.h"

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
        // Other errors land past 10000 at their enum value plus one; for example
        // UnknownSocketError (-1) gives 10000, the smallest result, and RemoteHostClosedError (1)
        // would give 10002.
        default: return 10000 + static_cast<std::int32_t>(error) + 1;
    }
}

// The view does not own the bytes, so it is valid only while `bytes` lives; callers hand it on
// before the array goes out of scope.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

}  // namespace

QtPopTransport::QtPopTransport(QObject* parent) : QObject(parent) {
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        if (tlsWanted_) startSession();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &QtPopTransport::onReadyRead);
    // Any write progress counts as activity, but the engine hears OnSent only once Qt's write
    // buffer has fully drained, not after each chunk.
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] {
        silence_.start();
        if (engine_ && !closing_ && socket_.bytesToWrite() == 0) engine_->OnSent();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        if (engine_ && !closing_) engine_->OnClosed();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, &QtPopTransport::onError);
    // Qt stops reading from the system at this size, so a line without end
    // reaches the engine's bound in steps instead of all at once.
    socket_.setReadBufferSize(256 * 1024);
    silence_.setSingleShot(true);
    silence_.setInterval(kDefaultSilenceLimit);
    // Fires only if no connect, read or write restarted the timer within the limit; an engine that
    // is not running gets no error.
    connect(&silence_, &QTimer::timeout, this, [this] {
        if (engine_ && !closing_ && engine_->running()) engine_->OnError(10060, "Connection timed out: the server did not answer");
    });
}

void QtPopTransport::Connect(const std::string& host, const std::string& port, const std::string&) {
    bool isNumber = false;
    // For example " 110 " trims to 110, while "0", "70000" or "pop" throw 380 before any socket
    // state changes.
    const uint number = QString::fromStdString(port).trimmed().toUInt(&isNumber);
    if (!isNumber || number == 0 || number > 65535) throw NumberedError(380, "Winsock.Connect", "Invalid port: " + port);
    closing_ = false;
    tlsWanted_ = false;
    tls_.reset();
    // abort drops any earlier connection at once, along with the old TLS session and any pending
    // TLS request cleared above.
    socket_.abort();
    socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(number));
    silence_.start();
}

bool QtPopTransport::ReadyToSend() const {
    return socket_.state() == QAbstractSocket::ConnectedState && socket_.bytesToWrite() == 0;
}

// Before TLS the bytes go straight to the socket; afterwards the session takes them and flushTls
// writes what it produces.
void QtPopTransport::SendData(std::string_view bytes) {
    if (!tls_) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return;
    }
    tls_->write(bytes);
    flushTls();
}

void QtPopTransport::StartTls(const std::string& host, const std::string& caFile) {
    // The options are stored first, so startSession uses them whether it runs now or from the
    // connected handler.
    tlsOptions_ = TlsOptions{host, caFile};
    if (socket_.state() == QAbstractSocket::ConnectedState) startSession();
    else tlsWanted_ = true;
}

void QtPopTransport::startSession() {
    tlsWanted_ = false;
    try {
        // If construction throws, the error is reported and tls_ is left as it was, so the traffic
        // is not switched to TLS.
        tls_ = std::make_unique<TlsSession>(tlsOptions_);
    } catch (const NumberedError& error) {
        if (engine_ && !closing_) engine_->OnError(static_cast<std::int32_t>(error.number()), error.description());
        return;
    }
    flushTls();
}

// Writes what the session has to send, and reports a session that failed.
void QtPopTransport::flushTls() {
    const std::string out = tls_->takeOutgoing();
    if (!out.empty()) socket_.write(out.data(), static_cast<qint64>(out.size()));
    // Checked after every flush, so a session failure reaches the engine under kTlsErrorNumber as
    // soon as it appears.
    if (!tls_->error().empty() && engine_ && !closing_) engine_->OnError(kTlsErrorNumber, tls_->error());
}

void QtPopTransport::Close() {
    // Set before disconnecting, so the disconnected and error signals raised by closing don't
    // reach the engine.
    closing_ = true;
    silence_.stop();
    socket_.disconnectFromHost();
}

void QtPopTransport::onReadyRead() {
    // The bytes are read and the timer is restarted even when no engine listens, so data arriving
    // after Close is drained and dropped.
    const QByteArray bytes = socket_.readAll();
    silence_.start();
    if (!engine_ || closing_) return;
    if (!tls_) return engine_->OnReceived(view(bytes));
    tls_->feed(view(bytes));
    flushTls();
    // The engine's error handler may have called Close during flushTls, so closing_ and tls_ are
    // checked again before the decrypted text is taken.
    const std::string plain = tls_ && !closing_ ? tls_->takeIncoming() : std::string();
    if (!plain.empty() && engine_) engine_->OnReceived(plain);
}

void QtPopTransport::onError(QAbstractSocket::SocketError error) {
    // The peer's hang-up is a close, which the engine judges by its state.
    if (error == QAbstractSocket::RemoteHostClosedError || closing_ || !engine_) return;
    engine_->OnError(winsockNumber(error), socket_.errorString().toStdString());
}

}  // namespace tolvar::mail
