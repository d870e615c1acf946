#include "monitor/core/mail_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace tolvar::monitor {

MailQueue::MailQueue(Sender sender, Log log, RetryPolicy policy)
    : sender_(std::move(sender)), log_(std::move(log)), policy_(policy),
      cancelFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { work(); });
}

MailQueue::~MailQueue() {
    stop();
    if (cancelFd_ >= 0) ::close(cancelFd_);
}

void MailQueue::post(const MailServer& server, std::string to, std::string message, std::string title) {
    // No server takes such an address, so trying again would only wait.
    if (to.find_first_of("\r\n") != std::string::npos) {
        log_("ﾒｰﾙを送信できません (宛先に改行があります): " + title, true);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && jobs_.size() < kMaxWaiting) {
            jobs_.push_back({server, std::move(to), std::move(message), std::move(title), 0,
                             std::chrono::steady_clock::now()});
            wake_.notify_one();
            return;
        }
    }
    log_("ﾒｰﾙを送信できません (送信待ちが多すぎます): " + title, true);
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
    for (const Job& job : jobs_) log_("ﾒｰﾙは送信されませんでした (停止): " + job.title, true);
    jobs_.clear();
}

void MailQueue::work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (jobs_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // The job due first; retries wait without holding up new mails.
        auto next = std::min_element(jobs_.begin(), jobs_.end(), [](const Job& a, const Job& b) { return a.due < b.due; });
        if (next->due > std::chrono::steady_clock::now()) {
            wake_.wait_until(lock, next->due);
            continue;
        }
        Job job = std::move(*next);
        jobs_.erase(next);
        busy_ = true;
        lock.unlock();
        const SendOutcome outcome = sender_(job.server, job.to, job.message, cancelFd_);
        ++job.attempt;
        lock.lock();
        busy_ = false;
        if (outcome.ok()) {
            lock.unlock();
            log_("ﾒｰﾙを送信しました: " + job.title, false);
            lock.lock();
            continue;
        }
        if (stopping_) {
            jobs_.push_back(std::move(job));
            break;
        }
        const std::string why = "(" + std::to_string(outcome.code) + " " + outcome.answer + ")";
        if (job.attempt >= policy_.attempts) {
            lock.unlock();
            log_("ﾒｰﾙを送信できませんでした: " + job.title + " " + why, true);
            lock.lock();
            continue;
        }
        const auto wait = policy_.firstWait * (1 << (job.attempt - 1));
        lock.unlock();
        log_("ﾒｰﾙの送信に失敗しました。" + std::to_string(wait.count()) + " ms 後に再送します: " + job.title + " " + why,
             true);
        lock.lock();
        job.due = std::chrono::steady_clock::now() + wait;
        jobs_.push_back(std::move(job));
    }
}

}  // namespace tolvar::monitor
