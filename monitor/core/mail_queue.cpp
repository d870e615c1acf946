/*
 * Queues outgoing mail so that every mail is first written to an outbox on disk and then sent on
 * one retry-queue lane. The constructor loads the mails left in the outbox into takenOver_; they
 * stay there until sendTakenOver() or post() moves them onto the lane. post() puts each new mail
 * on toStore_. A storer thread, started at the first accepted post, writes each mail to disk with
 * store_ and then queues it. mutex_ guards takenOver_, toStore_, storing_ and stopping_. stop()
 * drains the storer before it stops the lane.
 */
#include "monitor/core/mail_queue.h"

#include <algorithm>
#include <system_error>

#include "platform/thread_name.h"

namespace tolvar::monitor {

namespace {

// The engine has one mail server: its mails share one lane, in their order.
constexpr const char* kMailLane = "smtp";

}  // namespace

MailQueue::MailQueue(std::filesystem::path outbox, CurrentServer server, Sender sender, Log log, RetryPolicy policy,
                     WallClock wallClock, QueueClock& clock, Store store)
    : server_(std::move(server)), sender_(std::move(sender)), log_(std::move(log)), wallClock_(std::move(wallClock)),
      store_(std::move(store)), outbox_(std::move(outbox)),
      queue_({"ﾒｰﾙ", "。送信待ちに残し、1 日の間再送します", "mail"}, log_, policy, clock, {kMaxWaiting, 1}) {
    takeOver();
}

void MailQueue::takeOver() {
    // Loads at most kMaxWaiting mails; files that cannot be read are set aside and logged one by
    // one.
    Outbox::Loaded loaded = outbox_.load(kMaxWaiting);
    for (const std::string& name : loaded.setAside)
        log_("送信待ちのﾒｰﾙを読めないため、" + (outbox_.folder() / (name + ".bad")).string() + " に退避しました", true);
    if (loaded.mails.empty()) return;
    log_("送信待ちのﾒｰﾙ " + std::to_string(loaded.mails.size()) + " 件を引き継ぎました", false);
    std::lock_guard lock(mutex_);
    takenOver_ = std::move(loaded.mails);
}

void MailQueue::sendTakenOver() {
    std::lock_guard lock(mutex_);
    sendTakenOverLocked();
}

void MailQueue::sendTakenOverLocked() {
    for (WaitingMail& mail : takenOver_) queue_.post(jobOf(std::move(mail)));
    takenOver_.clear();
}

RetryJob MailQueue::jobOf(WaitingMail mail) {
    RetryJob job{kMailLane, mail.title, {}, !mail.file.empty()};
    // Each try checks the mail's age first. A mail posted 24 hours ago or more is removed from the
    // outbox and dropped without a send.
    job.send = [this, mail = std::move(mail)](int cancelFd) {
        if (wallClock_() - mail.posted >= kKeptFor) {
            outbox_.remove(mail);
            return TryOutcome{TryOutcome::Result::Dropped,
                              "ﾒｰﾙを破棄しました (1 日の間送信できませんでした): " + mail.title};
        }
        // The server is read again on every try, so changed settings apply to the next retry.
        const SendOutcome outcome = sender_(server_(), mail.to, mail.message, cancelFd);
        if (!outcome.ok())
            return TryOutcome{TryOutcome::Result::Failed, std::to_string(outcome.code) + " " + outcome.answer};
        outbox_.remove(mail);
        return TryOutcome{TryOutcome::Result::Sent};
    };
    return job;
}

MailQueue::~MailQueue() { stop(); }

void MailQueue::post(std::string to, std::string message, std::string title) {
    // No server takes such an address, so trying again would only wait.
    if (!isSendableAddress(to)) {
        queue_.refuse(title, "宛先に改行、空白、<、> または制御文字があります");
        return;
    }
    const char* refusal = nullptr;
    {
        std::lock_guard lock(mutex_);
        // One posts once the server is known: what waited goes first.
        sendTakenOverLocked();
        if (stopping_) {
            refusal = "停止中です";
        } else if (!queue_.hasRoom() || queue_.pending() + storing_ >= kMaxWaiting) {
            refusal = "送信待ちが多すぎます";
        } else if (!storer_.joinable()) {
            try {
                storer_ = std::thread([this] {
                    nameThisThread("mail-store");
                    storeAll();
                });
            } catch (const std::system_error&) {
                refusal = "ｽﾚｯﾄﾞを開始できません";
            }
        }
        if (!refusal) {
            // The posted time is taken here, at the post, and is the time kKeptFor is measured
            // from.
            toStore_.push_back({{}, wallClock_(), std::move(to), std::move(title), std::move(message)});
            ++storing_;
        }
    }
    if (refusal) {
        queue_.refuse(title, refusal);
        return;
    }
    changed_.notify_all();
}

void MailQueue::storeAll() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Returns only once stopping_ is set and toStore_ is empty, so every mail handed over is
        // stored and queued first.
        changed_.wait(lock, [this] { return stopping_ || !toStore_.empty(); });
        // A stop lets every mail handed over reach the outbox first.
        if (toStore_.empty()) return;
        WaitingMail mail = std::move(toStore_.front());
        toStore_.pop_front();
        // The disk write runs unlocked, so post() never waits for it.
        lock.unlock();
        try {
            store_(outbox_, mail);
        } catch (const std::exception& error) {
            // Still sent while the engine runs; only a restart would lose it.
            ++storeFailures_;
            log_("ﾒｰﾙを送信待ちに保存できません: " + mail.title + ": " + error.what(), true);
        }
        // Counted as storing until queued, so pending() and the bound never miss it.
        queue_.post(jobOf(std::move(mail)));
        lock.lock();
        // Decremented only after the queue holds the mail, under the lock that pending() and
        // waitUntilTried() read.
        --storing_;
        changed_.notify_all();
    }
}

void MailQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Joined before queue_.stop(), so mails drained by the storer still reach the lane.
    if (storer_.joinable()) storer_.join();
    queue_.stop();
}

std::size_t MailQueue::pending() const {
    std::lock_guard lock(mutex_);
    return takenOver_.size() + storing_ + queue_.pending();
}

std::size_t MailQueue::trying() const {
    std::lock_guard lock(mutex_);
    return takenOver_.size() + storing_ + queue_.trying();
}

bool MailQueue::waitUntilTried(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    {
        std::unique_lock lock(mutex_);
        // Gives up on timeout or a stop. Otherwise only the time left from the same deadline is
        // passed on, clamped to zero.
        if (!changed_.wait_until(lock, deadline, [this] { return stopping_ || storing_ == 0; }) || stopping_)
            return false;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return queue_.waitUntilTried(std::max(left, std::chrono::milliseconds(0)));
}

}  // namespace tolvar::monitor
