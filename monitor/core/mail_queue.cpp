#include "monitor/core/mail_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "monitor/core/due_jobs.h"

namespace tolvar::monitor {

MailQueue::MailQueue(std::filesystem::path outbox, CurrentServer server, Sender sender, Log log, RetryPolicy policy,
                     WallClock wallClock)
    : server_(std::move(server)), sender_(std::move(sender)), log_(std::move(log)), policy_(policy),
      wallClock_(std::move(wallClock)), outbox_(std::move(outbox)),
      cancelFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    takeOver();
    thread_ = std::thread([this] { work(); });
}

MailQueue::~MailQueue() {
    stop();
    if (cancelFd_ >= 0) ::close(cancelFd_);
}

void MailQueue::takeOver() {
    Outbox::Loaded loaded = outbox_.load(kMaxWaiting);
    for (const std::string& name : loaded.setAside)
        log("送信待ちのﾒｰﾙを読めないため、" + (outbox_.folder() / (name + ".bad")).string() + " に退避しました", true);
    if (loaded.mails.empty()) return;
    log("送信待ちのﾒｰﾙ " + std::to_string(loaded.mails.size()) + " 件を引き継ぎました", false);
    // Due at one time, so they go in the order loaded: the oldest first.
    const auto now = std::chrono::steady_clock::now();
    for (WaitingMail& mail : loaded.mails) jobs_.push_back({std::move(mail), 0, now});
}

void MailQueue::post(std::string to, std::string message, std::string title) {
    // No server takes such an address, so trying again would only wait.
    if (to.find_first_of("\r\n") != std::string::npos) {
        ++failures_;
        log("ﾒｰﾙを送信できません (宛先に改行があります): " + title, true);
        return;
    }
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        refused = stopping_ || jobs_.size() + (busy_ ? 1 : 0) >= kMaxWaiting;
    }
    if (refused) {
        ++failures_;
        log("ﾒｰﾙを送信できません (送信待ちが多すぎます): " + title, true);
        return;
    }
    Job job{{{}, wallClock_(), std::move(to), std::move(title), std::move(message)}, 0, std::chrono::steady_clock::now()};
    try {
        outbox_.add(job.mail);
    } catch (const std::exception& error) {
        // Still sent while the engine runs; only a restart would lose it.
        log("ﾒｰﾙを送信待ちに保存できません: " + job.mail.title + ": " + error.what(), true);
    }
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_one();
}

std::size_t MailQueue::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size() + (busy_ ? 1 : 0);
}

void MailQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    if (cancelFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(cancelFd_, &one, sizeof one);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (const Job& job : jobs_)
        log((job.mail.file.empty() ? "ﾒｰﾙは送信されませんでした (停止): " : "ﾒｰﾙは送信待ちに残ります (停止): ") +
                job.mail.title,
            true);
    jobs_.clear();
}

void MailQueue::log(const std::string& text, bool error) { log_(text, error); }

std::chrono::milliseconds MailQueue::waitAfter(int attempts) const {
    auto wait = policy_.firstWait;
    for (int i = 1; i < attempts && wait < policy_.longestWait; ++i) wait *= 2;
    return std::min(wait, policy_.longestWait);
}

void MailQueue::work() {
    std::unique_lock lock(mutex_);
    while (auto due = takeDueJob(lock, wake_, jobs_, stopping_)) {
        Job job = std::move(*due);
        busy_ = true;
        lock.unlock();
        const std::optional<SendOutcome> failure = attempt(job);
        lock.lock();
        busy_ = false;
        if (!failure) continue;
        if (stopping_) {
            jobs_.push_back(std::move(job));
            break;
        }
        const auto wait = waitAfter(job.attempt);
        job.due = std::chrono::steady_clock::now() + wait;
        const std::string why = " (" + std::to_string(failure->code) + " " + failure->answer + ")";
        std::string line;
        // Said at each retry, then once when the tries are spent; later failures are silent until the mail goes or is dropped.
        if (job.attempt < policy_.attempts)
            line = "ﾒｰﾙの送信に失敗しました。" + std::to_string(wait.count()) + " ms 後に再送します: " + job.mail.title + why;
        else if (job.attempt == policy_.attempts) {
            ++failures_;
            line = "ﾒｰﾙを送信できませんでした: " + job.mail.title + why + "。送信待ちに残し、1 日の間再送します";
        }
        jobs_.push_back(std::move(job));
        if (line.empty()) continue;
        lock.unlock();
        log(line, true);
        lock.lock();
    }
}

std::optional<SendOutcome> MailQueue::attempt(Job& job) {
    if (wallClock_() - job.mail.posted >= kKeptFor) {
        outbox_.remove(job.mail);
        if (job.attempt < policy_.attempts) ++failures_;  // else counted when its tries were spent
        log("ﾒｰﾙを破棄しました (1 日の間送信できませんでした): " + job.mail.title, true);
        return std::nullopt;
    }
    SendOutcome outcome = sender_(server_(), job.mail.to, job.mail.message, cancelFd_);
    ++job.attempt;
    if (!outcome.ok()) return outcome;
    outbox_.remove(job.mail);
    log("ﾒｰﾙを送信しました: " + job.mail.title, false);
    return std::nullopt;
}

}  // namespace tolvar::monitor
