#pragma once
// The SMTP engine's connection, on the mail socket.
#include <QObject>

#include <string>

#include "mail/core/smtp_engine.h"
#include "mail/ui/mail_socket.h"

namespace tolvar::mail {

class QtSmtpTransport : public SmtpTransport {
public:
    explicit QtSmtpTransport(QObject* parent = nullptr) : socket_(parent) {}

    void setEngine(SmtpEngine* engine) { socket_.setEvents(engine); }
    void setSilenceLimit(int milliseconds) { socket_.setSilenceLimit(milliseconds); }
    static constexpr int kDefaultSilenceLimit = MailSocket::kDefaultSilenceLimit;
    // TLS from the first byte (SMTPS, port 465) when `implicit`; `caFile`
    // (PEM) replaces the system's certificate store for every TLS session.
    void setTls(bool implicit, std::string caFile) {
        implicitTls_ = implicit;
        caFile_ = std::move(caFile);
    }

    void Connect(const std::string& host, const std::string& port, const std::string& localPort) override;
    bool ReadyToSend() const override { return socket_.readyToSend(); }
    void SendData(std::string_view bytes) override { socket_.send(bytes); }
    void Close() override { socket_.close(); }
    std::string LocalHostName() const override;
    bool StartTls() override { return socket_.startTls({host_, caFile_}); }

private:
    MailSocket socket_;
    bool implicitTls_ = false;
    std::string caFile_;
    std::string host_;
};

}  // namespace tolvar::mail
