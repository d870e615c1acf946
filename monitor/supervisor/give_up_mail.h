#pragma once
// The mail that tells the administrator that a service's keeper gave up
// on it: monitoring of that application has stopped until someone starts it.
// It goes through an outbox and the retries of the engines' mails, so a mail
// server that is down when it is written does not lose it.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/core/engine_settings.h"
#include "monitor/core/mail_queue.h"
#include "monitor/core/send_mail.h"

namespace tolvar::supervisor {

// How many of the service log's last lines the mail carries.
inline constexpr std::size_t kGiveUpLogLines = 20;

// The message to AdminMail (header with its Message-ID, empty line, body; CR LF).
std::string giveUpMessage(const monitor::MailServer& server, const std::string& service,
                          const std::vector<std::string>& logLines);

struct GiveUpMailing {
    // The outbox the mail waits in, one for every give-up mail of the
    // machine; empty: the mail is kept in memory only, for the tries of this run.
    std::filesystem::path outbox{};
    monitor::RetryPolicy retry{};
    // The mails' journal lines (tries, failures, mails taken over); none when empty.
    monitor::MailQueue::Log log{};
    // How a try sends; the real mail server unless a test says otherwise.
    monitor::MailQueue::Sender sender{};
    // The tries of this run end by then; what did not go waits in the outbox.
    std::chrono::milliseconds patience{std::chrono::minutes(10)};
};

// Sends the mail, and the give-up mails an earlier run left in the outbox,
// through the server of the settings until each went or spent its tries;
// the line to log says what came of this one.
std::string mailGiveUp(const monitor::MailServer& server, const std::string& service,
                       const std::vector<std::string>& logLines, const monitor::SendLimits& limits = {},
                       const GiveUpMailing& mailing = {});

}  // namespace tolvar::supervisor
