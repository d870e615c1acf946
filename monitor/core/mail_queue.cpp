#include "monitor/core/mail_queue.h"

namespace tolvar::monitor {

namespace {

// The engine has one mail server: its mails share one lane, in their order.
constexpr const char* kMailLane = "smtp";

}  // namespace

MailQueue::MailQueue(std::filesystem::path outbox, CurrentServer server, Sender sender, Log log, RetryPolicy policy,
                     WallClock wallClock, QueueClock& clock)
    : server_(std::move(server)), sender_(std::move(sender)), log_(std::move(log)), wallClock_(std::move(wallClock)),
      outbox_(std::move(outbox)),
      queue_({"ﾒｰﾙ", "。送信待ちに残し、1 日の間再送します"}, log_, policy, clock, {kMaxWaiting, 1}) {
    takeOver();
}

void MailQueue::takeOver() {
    Outbox::Loaded loaded = outbox_.load(kMaxWaiting);
    for (const std::string& name : loaded.setAside)
        log_("送信待ちのﾒｰﾙを読めないため、" + (outbox_.folder() / (name + ".bad")).string() + " に退避しました", true);
    if (loaded.mails.empty()) return;
    log_("送信待ちのﾒｰﾙ " + std::to_string(loaded.mails.size()) + " 件を引き継ぎました", false);
    for (WaitingMail& mail : loaded.mails) queue_.post(jobOf(std::move(mail)));
}

RetryJob MailQueue::jobOf(WaitingMail mail) {
    RetryJob job{kMailLane, mail.title, {}, !mail.file.empty()};
    job.send = [this, mail = std::move(mail)](int cancelFd) {
        if (wallClock_() - mail.posted >= kKeptFor) {
            outbox_.remove(mail);
            return TryOutcome{TryOutcome::Result::Dropped,
                              "ﾒｰﾙを破棄しました (1 日の間送信できませんでした): " + mail.title};
        }
        const SendOutcome outcome = sender_(server_(), mail.to, mail.message, cancelFd);
        if (!outcome.ok())
            return TryOutcome{TryOutcome::Result::Failed, std::to_string(outcome.code) + " " + outcome.answer};
        outbox_.remove(mail);
        return TryOutcome{TryOutcome::Result::Sent};
    };
    return job;
}

void MailQueue::post(std::string to, std::string message, std::string title) {
    // No server takes such an address, so trying again would only wait.
    if (to.find_first_of("\r\n") != std::string::npos) {
        queue_.refuse(title, "宛先に改行があります");
        return;
    }
    if (!queue_.hasRoom()) {
        queue_.refuse(title, "送信待ちが多すぎます");
        return;
    }
    WaitingMail mail{{}, wallClock_(), std::move(to), std::move(title), std::move(message)};
    try {
        outbox_.add(mail);
    } catch (const std::exception& error) {
        // Still sent while the engine runs; only a restart would lose it.
        log_("ﾒｰﾙを送信待ちに保存できません: " + mail.title + ": " + error.what(), true);
    }
    queue_.post(jobOf(std::move(mail)));
}

}  // namespace tolvar::monitor
