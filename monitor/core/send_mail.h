#pragma once
// Sending one message to the mail server of the engine's settings, through
// the mail library's poll-driven SMTP transport, on the calling thread. No Qt.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mail/core/smtp_send.h"
#include "monitor/core/engine_settings.h"

namespace tolvar::monitor {

struct SendOutcome {
    std::int32_t code = -1;  // 0 when the server took the message
    std::string answer;      // the server's refusal or the failure, printable; never the password
    bool ok() const { return code == 0; }
};

// Whether a recipient may go into RCPT TO:<…> as it is: not empty, and no
// line break, space, "<", ">" or other control character, which would end
// the command or add parameters of the writer's choosing.
bool isSendableAddress(std::string_view address);

using SendLimits = mail::ConnectionLimits;

// Sends message to one recipient, refused before any connection when the
// address is not sendable. A write to cancelFd (an eventfd or pipe,
// -1 for none) ends the transfer at once as a failure. With a user, the
// password file must be readable by this account alone.
SendOutcome sendMail(const MailServer& server, const std::string& to, const std::string& message, int cancelFd,
                     const SendLimits& limits = {});

// Greets, starts TLS as set and logs in, sending nothing: code 0 when the server took the login.
SendOutcome checkMailLogin(const MailServer& server, const SendLimits& limits = {});

}  // namespace tolvar::monitor
