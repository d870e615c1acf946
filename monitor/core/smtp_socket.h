#pragma once
// Sending one message through the mail library's SMTP engine over a plain
// blocking-free socket driven by poll(2), on the calling thread. No Qt.
#include <chrono>
#include <cstdint>
#include <string>

namespace tolvar::monitor {

struct MailServer {
    std::string host;
    std::string port = "25";
    std::string sender;
};

struct SendOutcome {
    std::int32_t code = -1;  // 0 when the server took the message
    std::string answer;      // the server's refusal or the failure
    bool ok() const { return code == 0; }
};

struct SendLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds silence{30000};  // the server says nothing for this long
};

// Sends message to one recipient. A write to cancelFd (an eventfd or pipe,
// -1 for none) ends the transfer at once as a failure.
SendOutcome sendMail(const MailServer& server, const std::string& to, const std::string& message, int cancelFd,
                     const SendLimits& limits = {});

}  // namespace tolvar::monitor
