#pragma once
// Sending one message through the SMTP engine on a poll-driven connection,
// on the calling thread: what the monitoring engine and mailsend call.
//
//   SmtpAccount server{"mail.example.jp", "587", TlsMode::StartTls, "", AuthMechanism::Offered, "tim", password};
//   SmtpOutcome outcome = sendOne(server, "from@x", std::vector<std::string>{"to@y"}, text);
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mail/core/mail_connection.h"
#include "mail/core/smtp_engine.h"

namespace tolvar::mail {

// How the connection is protected: plain, STARTTLS after EHLO (and nothing
// sent without it), or TLS from the first byte.
enum class TlsMode { None, StartTls, Implicit };
// "none", "starttls", "implicit" (any case); nothing for other text.
std::optional<TlsMode> tlsModeNamed(std::string_view name);
// The name of mode, as tlsModeNamed takes it.
const char* tlsModeText(TlsMode mode);

// The engine's numbers, and Offered: the best the server's EHLO names
// (PLAIN, then LOGIN, then CRAM-MD5).
enum class AuthMechanism { None = 0, CramMd5 = 1, Login = 2, Plain = 3, Offered = 4 };

struct SmtpAccount {
    std::string host;
    std::string port = "25";
    TlsMode tls = TlsMode::None;
    std::string caFile;  // PEM certificates trusted instead of the system's store
    AuthMechanism auth = AuthMechanism::None;
    std::string user;
    std::string pass;
};

struct SmtpOptions {
    int cancelFd = -1;  // a read on it ends the transfer
    ConnectionLimits limits;
    std::function<void(const std::string&)> trace;  // the conversation, password masked
};

struct SmtpOutcome {
    std::int32_t code = -1;  // 0 when the server took the message
    std::string message;     // the engine's word on the failure
    std::string lastReply;   // the server's last reply line
    bool ok() const { return code == 0; }
    // The failure with the server's last reply when the message does not hold it already.
    std::string answer() const;
};

SmtpOutcome sendOne(const SmtpAccount& server, const std::string& from, const Recipients& to,
                    const std::string& message, const SmtpOptions& options = {});

// Greets, starts TLS as asked and logs in, then quits before MAIL: code 0
// when the server took the login.
SmtpOutcome checkLogin(const SmtpAccount& server, const SmtpOptions& options = {});

}  // namespace tolvar::mail
