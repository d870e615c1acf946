#pragma once
// What an alert says, alike in its mails and its webhook posts, and the
// notification mails: one message per recipient of the kind, the subject
// and body, the application, its ID and machine, and the recent log lines.
// Each message has a Message-ID of its own, kept when it is sent again.
// Messages are UTF-8 text (header, empty line, body, CR LF); the SMTP engine
// adds the date and labels and sends the body in ISO-2022-JP (UTF-8 only when
// a text holds a character that code lacks).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/engine_settings.h"
#include "monitor/core/watcher.h"

namespace tolvar::monitor {

struct OutgoingMail {
    std::string to;
    std::string message;
    std::string title;  // for the log: the kind and the recipient, printable
};

// An alert in words: the kind's subject, naming the application and the
// machine unless the settings keep it alone; the kind's body followed by the
// facts (since when and how long, the state, what was done, who is on it)
// and, while a hang lasts, how to acknowledge or silence it. LF line ends.
struct AlertWords {
    std::string title;  // the kind's name in the journal: 無応答, 回復, …
    std::string subject;
    std::string body;
    // When the hang began, for an alert of a hang.
    std::optional<std::chrono::system_clock::time_point> since{};
};

// at: when the alert came; machine: the engine's MachineName.
AlertWords alertWords(const ApplicationSettings& app, const Alert& alert, const std::string& machine,
                      std::chrono::system_clock::time_point at);
// A kind of "Calls" with a report after its body (the periodic state).
AlertWords callWords(const ApplicationSettings& app, NotificationKind kind, const std::string& report,
                     const std::string& machine);

// The kind's name as the journal and the titles give it: 無応答, 再起動後, 定時状態.
const char* callKindTitle(NotificationKind kind);

// A mail to every recipient of the kind, with the kind's log lines appended.
std::vector<OutgoingMail> composeMails(const ApplicationSettings& app, const MailServer& server,
                                       NotificationKind recipients, const AlertWords& words,
                                       const std::vector<std::string>& logLines, const std::string& machine);

}  // namespace tolvar::monitor
