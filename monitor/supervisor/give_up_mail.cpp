/*
 * Builds the administrator's mail about a supervisor that gave up on a service, and sends it
 * through a MailQueue whose outbox every run shares. mailGiveUp first checks the settings, then
 * locks the outbox directory. It then posts the message and waits up to the mailing's patience for
 * tries. Finally it turns the latest try of this message into one journal line.
 */
#include "monitor/supervisor/give_up_mail.h"

#include <fcntl.h>
#include <sys/file.h>

#include <mutex>

#include "monitor/core/message_id.h"
#include "platform/one_line.h"
#include "platform/unique_fd.h"

namespace tolvar::supervisor {

std::string giveUpMessage(const monitor::MailServer& server, const std::string& service,
                          const std::vector<std::string>& logLines) {
    // The sender address serves as both From and To.
    const std::string admin = oneLine(server.sender);
    std::string body = "The supervisor of the service " + oneLine(service) +
                       " gave up: its program ended too often. Monitoring of that service has stopped\r\n"
                       "until it is started again (tolvar-sc start " + oneLine(service) + ", or the console).\r\n";
    // The log section appears only when lines were given, and its heading counts the lines
    // actually passed.
    if (!logLines.empty()) {
        body += "\r\n--- the service's log (last " + std::to_string(logLines.size()) + " lines) ---\r\n";
        for (const auto& line : logLines) body += oneLine(line) + "\r\n";
    }
    return "From: " + admin + "\r\nTo: " + admin + "\r\nSubject: Tolvar: monitoring of " + oneLine(service) +
           " has stopped\r\nMessage-ID: " + monitor::messageId(server.sender) + "\r\n\r\n" + body;
}

std::string mailGiveUp(const monitor::MailServer& server, const std::string& service,
                       const std::vector<std::string>& logLines, const monitor::SendLimits& limits,
                       const GiveUpMailing& mailing) {
    // Returns before the outbox is created or locked.
    if (server.sender.empty() || server.host.empty()) {
        return "no mail about " + service + ": AdminMail or SmtpIp is not set";
    }
    // Supervisors that give up at once take turns: a run sends what waits, so no mail goes twice.
    UniqueFd turn;
    if (!mailing.outbox.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(mailing.outbox, ignored);
        turn.reset(::open(mailing.outbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The lock lasts until turn closes at the end of the function, after the queue is gone, so
        // a second supervisor blocks here until this run's tries are over; if the directory cannot
        // be opened, the run goes on unlocked.
        if (turn.get() >= 0) ::flock(turn.get(), LOCK_EX);
    }
    const std::string message = giveUpMessage(server, service, logLines);
    // The limits are captured by value, so the default sender keeps them for every try the queue
    // makes.
    const monitor::MailQueue::Sender send =
        mailing.sender ? mailing.sender
                       : [limits](const monitor::MailServer& to, const std::string& rcpt, const std::string& text,
                                  int cancelFd) { return monitor::sendMail(to, rcpt, text, cancelFd, limits); };
    std::mutex mutex;
    std::optional<monitor::SendOutcome> outcome;  // of this run's mail, at its latest try
    {
        // The queue lives only in this block, so it is gone before outcome is read below.
        monitor::MailQueue queue(
            mailing.outbox, [&server] { return server; },
            [&](const monitor::MailServer& to, const std::string& rcpt, const std::string& text, int cancelFd) {
                monitor::SendOutcome sent = send(to, rcpt, text, cancelFd);
                // Mails left by earlier runs go through the same sender, but only a try of this
                // run's text sets outcome.
                if (text == message) {
                    std::lock_guard lock(mutex);
                    outcome = sent;
                }
                return sent;
            },
            mailing.log ? mailing.log : [](const std::string&, bool) {}, mailing.retry);
        queue.post(server.sender, message, "監視停止 " + oneLine(service) + " → " + server.sender);
        queue.waitUntilTried(mailing.patience);
    }
    const std::string what = server.sender + " that monitoring of " + service + " has stopped";
    std::lock_guard lock(mutex);
    if (outcome && outcome->ok()) return "mailed " + what;
    // Reports "not tried" when patience ran out before any try, and names the outbox only when one
    // was given.
    return "could not mail " + what + ": " + (outcome ? outcome->answer : "not tried") +
           (mailing.outbox.empty() ? "" : "; it waits in " + mailing.outbox.string());
}

}  // namespace tolvar::supervisor
