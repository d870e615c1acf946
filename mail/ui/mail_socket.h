#pragma once
// The connection under both mail engines: a QTcpSocket with a silence limit,
// and a TLS session in between once asked. Every send is answered by one
// OnSent once the socket has written everything, an empty send included.
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>

#include "mail/core/tls_session.h"
#include "mail/core/transport_events.h"

namespace tolvar::mail {

class MailSocket : public QObject {
    Q_OBJECT
public:
    explicit MailSocket(QObject* parent = nullptr);

    void setEvents(TransportEvents* events) { events_ = events; }
    // A server silent for this long while a transfer runs ends it as a time-out.
    void setSilenceLimit(int milliseconds) { silence_.setInterval(milliseconds); }
    static constexpr int kDefaultSilenceLimit = 300 * 1000;

    // Throws NumberedError 380 for a port that is no port number.
    void connectTo(const std::string& host, const std::string& port);
    bool readyToSend() const;
    void send(std::string_view bytes);
    void close();
    // Continues in TLS: at once when connected, else as soon as the
    // connection is up. False when a session runs already or cannot start.
    bool startTls(TlsOptions options);

private:
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    bool startSession();
    void flushTls();
    bool listening() const { return events_ && !closing_; }

    QTcpSocket socket_;
    QTimer silence_;
    TransportEvents* events_ = nullptr;
    bool closing_ = false;
    bool tlsWanted_ = false;
    TlsOptions tlsOptions_;
    std::unique_ptr<TlsSession> tls_;
};

}  // namespace tolvar::mail
