#pragma once
// The POP engine's connection on a QTcpSocket.
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "mail/core/pop_engine.h"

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
    void onError(QAbstractSocket::SocketError error);

    QTcpSocket socket_;
    QTimer silence_;
    PopEngine* engine_ = nullptr;
    bool closing_ = false;
};

}  // namespace tolvar::mail
