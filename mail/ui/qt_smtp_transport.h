#pragma once
// The engine's transport on a QTcpSocket. Every send is answered by one sent
// event once the socket has written everything, an empty send included.
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include "mail/core/smtp_engine.h"
#include "mail/core/tls_session.h"

namespace tolvar::mail {

class QtSmtpTransport : public QObject, public SmtpTransport {
    Q_OBJECT
public:
    explicit QtSmtpTransport(QObject* parent = nullptr);

    void setEngine(SmtpEngine* engine) { engine_ = engine; }
    // A server silent for this long while a transfer runs ends it as a time-out.
    void setSilenceLimit(int milliseconds) { silence_.setInterval(milliseconds); }
    static constexpr int kDefaultSilenceLimit = 300 * 1000;
    // TLS from the first byte (SMTPS, port 465) when `implicit`; `caFile`
    // (PEM) replaces the system's certificate store for every TLS session.
    void setTls(bool implicit, std::string caFile) {
        implicitTls_ = implicit;
        caFile_ = std::move(caFile);
    }

    void Connect(const std::string& host, const std::string& port, const std::string& localPort) override;
    bool ReadyToSend() const override;
    void SendData(std::string_view bytes) override;
    void Close() override;
    std::string LocalHostName() const override;
    bool StartTls() override;

private:
    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onSilence();
    bool startSession();
    void flushTls();

    QTcpSocket socket_;
    QTimer silence_;
    SmtpEngine* engine_ = nullptr;
    bool closing_ = false;
    bool implicitTls_ = false;
    std::string caFile_;
    std::string host_;
    std::unique_ptr<TlsSession> tls_;
};

}  // namespace tolvar::mail
