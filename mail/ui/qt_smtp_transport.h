#pragma once
// The engine's transport on a QTcpSocket. Every send is answered by one sent
// event once the socket has written everything, an empty send included.
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "mail/core/smtp_engine.h"

namespace tolvar::mail {

class QtSmtpTransport : public QObject, public SmtpTransport {
    Q_OBJECT
public:
    explicit QtSmtpTransport(QObject* parent = nullptr);

    void setEngine(SmtpEngine* engine) { engine_ = engine; }
    // A server silent for this long while a transfer runs ends it as a time-out.
    void setSilenceLimit(int milliseconds) { silence_.setInterval(milliseconds); }
    static constexpr int kDefaultSilenceLimit = 300 * 1000;

    void Connect(const std::string& host, const std::string& port, const std::string& localPort) override;
    bool ReadyToSend() const override;
    void SendData(std::string_view bytes) override;
    void Close() override;
    std::string LocalHostName() const override;

private:
    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onSilence();

    QTcpSocket socket_;
    QTimer silence_;
    SmtpEngine* engine_ = nullptr;
    bool closing_ = false;
};

}  // namespace tolvar::mail
