/*
 * Adapts the POP engine's transport interface onto a MailSocket, forwarding each call and making
 * the engine the socket's event receiver.
 */
#pragma once
// The POP engine's connection, on the mail socket.
#include <QObject>

#include "mail/core/pop_engine.h"
#include "mail/ui/mail_socket.h"

namespace tolvar::mail {

class QtPopTransport : public PopTransport {
public:
    // The parent goes to the socket, since this class is not a QObject itself.
    explicit QtPopTransport(QObject* parent = nullptr) : socket_(parent) {}

    void setEngine(PopEngine* engine) { socket_.setEvents(engine); }
    void setSilenceLimit(int milliseconds) { socket_.setSilenceLimit(milliseconds); }
    static constexpr int kDefaultSilenceLimit = MailSocket::kDefaultSilenceLimit;

    void Connect(const std::string& host, const std::string& port, const std::string&) override {
        socket_.connectTo(host, port);
    }
    bool ReadyToSend() const override { return socket_.readyToSend(); }
    void SendData(std::string_view bytes) override { socket_.send(bytes); }
    void Close() override { socket_.close(); }
    void StartTls(const std::string& host, const std::string& caFile) override { socket_.startTls({host, caFile}); }

private:
    MailSocket socket_;
};

}  // namespace tolvar::mail
