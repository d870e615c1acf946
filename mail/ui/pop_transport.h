#pragma once
// The POP engine's connection on a QTcpSocket, in TLS when the engine asks.
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include "mail/core/pop_engine.h"
#include "mail/core/tls_session.h"

namespace tolvar::mail {

class QtPopTransport : public QObject, public PopTransport {
    Q_OBJECT
public:
    explicit QtPopTransport(QObject* parent = nullptr);

    void setEngine(PopEngine* engine) { engine_ = engine; }
    // A server silent for this long while a transfer runs ends it as a time-out.
    void setSilenceLimit(int milliseconds) { silence_.setInterval(milliseconds); }
    static constexpr int kDefaultSilenceLimit = 300 * 1000;

    void Connect(const std::string& host, const std::string& port, const std::string& localPort) override;
    bool ReadyToSend() const override;
    void SendData(std::string_view bytes) override;
    void Close() override;
    void StartTls(const std::string& host, const std::string& caFile) override;

private:
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void startSession();
    void flushTls();

    QTcpSocket socket_;
    QTimer silence_;
    PopEngine* engine_ = nullptr;
    bool closing_ = false;
    TlsOptions tlsOptions_;
    bool tlsWanted_ = false;  // asked before the connection was up
    std::unique_ptr<TlsSession> tls_;
};

}  // namespace tolvar::mail
