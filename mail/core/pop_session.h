#pragma once
// Walking a POP3 mailbox through the POP engine on a poll-driven connection,
// on the calling thread: what mailfetch calls.
//
//   PopSession session(host);              // host: the PopEvents that answer
//   session.engine().setTls(PopTls::StartTls);
//   session.pop("mail.example.jp", "tim", password, 0);   // returns after Done
#include <string>

#include "mail/core/mail_connection.h"
#include "mail/core/pop_engine.h"

namespace tolvar::mail {

class PopSession : private PopTransport {
public:
    explicit PopSession(PopEvents& events, int cancelFd = -1, ConnectionLimits limits = {});

    PopEngine& engine() { return engine_; }
    // Starts the transfer and drives it until the engine reports Done.
    void pop(const std::string& server, const std::string& user, const std::string& pass, std::int16_t lines);

private:
    void Connect(const std::string& host, const std::string& port, const std::string&) override;
    bool ReadyToSend() const override { return connection_.readyToSend(); }
    void SendData(std::string_view bytes) override { connection_.send(bytes); }
    void Close() override { connection_.close(); }
    void StartTls(const std::string& host, const std::string& caFile) override { connection_.startTls({host, caFile}); }

    MailConnection connection_;
    PopEngine engine_;
};

}  // namespace tolvar::mail
