#pragma once
// The notification mails of one kind: one message per recipient of the kind,
// the kind's subject and body, the report text and the recent log lines.
// Each message has a Message-ID of its own, kept when it is sent again.
// Messages are UTF-8 text (header, empty line, body, CR LF); the SMTP engine
// adds the date and labels and sends the body in ISO-2022-JP (UTF-8 only when
// a text holds a character that code lacks).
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

// The kind's name as the journal and the titles give it: 無応答, 再起動後, 定時状態.
const char* callKindTitle(NotificationKind kind);

// machine: the engine's MachineName, named in a line of its own beside the application.
std::vector<OutgoingMail> composeMails(const ApplicationSettings& app, const MailServer& server, NotificationKind kind,
                                       const std::string& report, const std::vector<std::string>& logLines,
                                       const std::string& machine = {});

// An alert's name as the journal gives it: 繰り返し, 回復, 確認, まとめ.
const char* alertTitle(AlertKind kind);

// The kind whose texts and recipients an alert takes; nullopt for one that
// only the webhooks are told of.
std::optional<NotificationKind> mailKindOf(AlertKind kind);

}  // namespace tolvar::monitor
