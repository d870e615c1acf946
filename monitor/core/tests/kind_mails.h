#pragma once
// The mails of a kind of "Calls" in its own texts, with a report after its body.
#include "monitor/core/alert_mail.h"

namespace tolvar::monitor::testing {

inline std::vector<OutgoingMail> kindMails(const ApplicationSettings& app, const MailServer& server,
                                           NotificationKind kind, const std::string& report,
                                           const std::vector<std::string>& logLines, const std::string& machine = {}) {
    return composeMails(app, server, kind, callWords(app, kind, report, machine), logLines, machine);
}

}  // namespace tolvar::monitor::testing
