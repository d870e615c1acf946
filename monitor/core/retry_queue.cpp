/*
 * Delivers jobs on lanes, one per destination, each with a thread, a job list, a wake eventfd and
 * a cancel eventfd, all guarded by one mutex_. post appends a job to its destination's lane and
 * signals wake, starting the lane first when needed and retiring idle lanes when the lane limit is
 * reached. run takes the earliest-due job, calls its send outside the lock with the cancel
 * descriptor, then settle logs, counts failures and reschedules according to RetryPolicy. stop
 * sets stopping_, signals both descriptors of every lane, joins the threads and logs each job
 * left. changed_ wakes waitUntilTried after each attempt.
 */
#include "monitor/core/retry_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/thread_name.h"

namespace tolvar::monitor {

namespace {

void signal(const UniqueFd& fd) {
    const std::uint64_t one = 1;
    // Adds one to the eventfd's counter, which makes it readable for poll.
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), &one, sizeof one);
}

void drain(const UniqueFd& fd) {
    std::uint64_t count = 0;
    // Reading resets the counter to zero, so the next wait blocks again. The descriptor is
    // non-blocking, so reading an unsignalled one does not hang.
    [[maybe_unused]] const ssize_t read = ::read(fd.get(), &count, sizeof count);
}

}  // namespace

void pollUntil(int fd, std::optional<QueueTime> deadline) {
    int timeout = -1;
    if (deadline) {
        // Rounding up keeps a wait from ending early: 1.2 ms left becomes 2 ms. A past deadline
        // polls without waiting, waits are capped at one day, and no deadline (-1) waits until fd
        // is readable.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
    }
    pollfd wait{fd, POLLIN, 0};
    ::poll(&wait, 1, timeout);
}

QueueClock& steadyQueueClock() {
    static SteadyQueueClock clock;
    return clock;
}

std::chrono::milliseconds RetryPolicy::waitAfter(int tries) const {
    auto wait = firstWait;
    // With firstWait 1000 ms and longestWait 30000 ms, the waits are 1000 after 1 try, 2000 after
    // 2, 4000 after 3 and 30000 after 6 (32000 capped). Doubling stops once the cap is reached, so
    // a large tries cannot overflow.
    for (int i = 1; i < tries && wait < longestWait; ++i) wait *= 2;
    return std::min(wait, longestWait);
}

RetryQueue::RetryQueue(RetryWords words, Log log, RetryPolicy policy, QueueClock& clock, Limits limits)
    : words_(std::move(words)), log_(std::move(log)), policy_(policy), clock_(clock), limits_(limits) {}

RetryQueue::~RetryQueue() { stop(); }

bool RetryQueue::hasRoom() const {
    std::lock_guard lock(mutex_);
    return !stopping_ && pendingLocked() < limits_.waiting;
}

void RetryQueue::refuse(const std::string& title, const std::string& why) {
    ++failures_;
    log_(words_.noun + "を送信できません (" + why + "): " + title, true);
}

bool RetryQueue::post(RetryJob job) {
    const std::string title = job.title;
    std::vector<std::unique_ptr<Lane>> retired;
    const char* refusal = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = lanes_.find(job.destination);
        Lane* lane = found == lanes_.end() ? nullptr : found->second.get();
        if (stopping_) {
            refusal = "停止中です";
        } else if (pendingLocked() >= limits_.waiting) {
            refusal = "送信待ちが多すぎます";
        } else if (!lane) {
            // Idle lanes are retired only when a new lane is needed. They are joined after the
            // lock is released, because their threads need mutex_ to leave run.
            if (lanes_.size() >= limits_.lanes) retired = retireIdleLanes();
            if (lanes_.size() >= limits_.lanes) refusal = "送信先が多すぎます";
            else if (!(lane = startLane(job.destination))) refusal = "ｽﾚｯﾄﾞを開始できません";
        }
        if (!refusal) {
            // A new job starts at attempt 0 and is due at once.
            lane->jobs.push_back({std::move(job), 0, clock_.now()});
            signal(lane->wake);
        }
    }
    for (const auto& lane : retired) lane->thread.join();
    if (!refusal) return true;
    refuse(title, refusal);
    return false;
}

RetryQueue::Lane* RetryQueue::startLane(const std::string& destination) {
    auto made = std::make_unique<Lane>();
    made->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    made->cancel.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Out of descriptors or threads: the job is refused, the engine goes on.
    if (made->wake.get() < 0 || made->cancel.get() < 0) return nullptr;
    Lane* lane = made.get();
    try {
        lane->thread = std::thread([this, lane] {
            if (!words_.laneThread.empty()) nameThisThread(words_.laneThread.c_str());
            run(*lane);
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    lanes_.emplace(destination, std::move(made));
    return lane;
}

std::vector<std::unique_ptr<RetryQueue::Lane>> RetryQueue::retireIdleLanes() {
    std::vector<std::unique_ptr<Lane>> retired;
    for (auto it = lanes_.begin(); it != lanes_.end();) {
        Lane& lane = *it->second;
        // A lane with queued jobs or an attempt under way is kept.
        if (!lane.jobs.empty() || lane.busyAttempt) {
            ++it;
            continue;
        }
        // retiring makes run leave its loop once the wake signal arrives.
        lane.retiring = true;
        signal(lane.wake);
        retired.push_back(std::move(it->second));
        it = lanes_.erase(it);
    }
    return retired;
}

void RetryQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        for (const auto& [destination, lane] : lanes_) {
            // cancel lets a send in progress give up, and wake ends a lane's wait.
            signal(lane->cancel);
            signal(lane->wake);
        }
    }
    changed_.notify_all();
    // Joined outside the lock; lanes_ does not change meanwhile, because post refuses every job
    // once stopping_ is set.
    for (const auto& [destination, lane] : lanes_) lane->thread.join();
    for (const auto& [destination, lane] : lanes_) {
        for (const Waiting& waiting : lane->jobs)
            log_(words_.noun + (waiting.job.kept ? "は送信待ちに残ります (停止): " : "は送信されませんでした (停止): ") +
                     waiting.job.title,
                 true);
    }
    lanes_.clear();
}

std::size_t RetryQueue::pendingLocked() const {
    std::size_t count = 0;
    // An attempt under way counts as pending, so hasRoom and the waiting limit include it.
    for (const auto& [destination, lane] : lanes_) count += lane->jobs.size() + (lane->busyAttempt ? 1 : 0);
    return count;
}

std::size_t RetryQueue::pending() const {
    std::lock_guard lock(mutex_);
    return pendingLocked();
}

std::size_t RetryQueue::tryingLocked() const {
    std::size_t count = 0;
    for (const auto& [destination, lane] : lanes_) {
        // Jobs whose tries are spent but that are kept for later do not count, so waitUntilTried
        // does not wait for them.
        count += static_cast<std::size_t>(std::count_if(lane->jobs.begin(), lane->jobs.end(), [this](const Waiting& w) {
            return w.attempt < policy_.attempts;
        }));
        if (lane->busyAttempt && *lane->busyAttempt < policy_.attempts) ++count;
    }
    return count;
}

std::size_t RetryQueue::trying() const {
    std::lock_guard lock(mutex_);
    return tryingLocked();
}

bool RetryQueue::waitUntilTried(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [this] { return stopping_ || tryingLocked() == 0; });
    // False when stopping, or when the bound passed with tries still left.
    return !stopping_ && tryingLocked() == 0;
}

void RetryQueue::logUnlocked(std::unique_lock<std::mutex>& lock, const std::string& text, bool error) {
    // The log callback runs without mutex_ held, so other lanes and post are not held up by it.
    lock.unlock();
    log_(text, error);
    lock.lock();
}

void RetryQueue::run(Lane& lane) {
    std::unique_lock lock(mutex_);
    while (!stopping_ && !lane.retiring) {
        std::optional<QueueTime> deadline;
        if (!lane.jobs.empty()) {
            // The first of those due earliest: new jobs go in the order posted, ahead of later retries.
            const auto next = std::min_element(lane.jobs.begin(), lane.jobs.end(),
                                               [](const Waiting& a, const Waiting& b) { return a.due < b.due; });
            if (next->due <= clock_.now()) {
                Waiting waiting = std::move(*next);
                lane.jobs.erase(next);
                // busyAttempt keeps the job counted by pending and trying while it is out of jobs
                // and the lock is released.
                lane.busyAttempt = waiting.attempt;
                lock.unlock();
                // send runs without the lock, so post and other lanes go on meanwhile, and stop
                // can interrupt it through the cancel descriptor.
                const TryOutcome outcome = waiting.job.send(lane.cancel.get());
                lock.lock();
                lane.busyAttempt.reset();
                settle(lane, std::move(waiting), outcome, lock);
                changed_.notify_all();
                continue;
            }
            deadline = next->due;
        }
        lock.unlock();
        // Returns on a post, a retirement, a stop or the deadline; with no jobs there is no
        // deadline.
        clock_.waitUntil(lane.wake.get(), deadline);
        drain(lane.wake);
        lock.lock();
    }
}

void RetryQueue::settle(Lane& lane, Waiting waiting, const TryOutcome& outcome, std::unique_lock<std::mutex>& lock) {
    const std::string& title = waiting.job.title;
    switch (outcome.result) {
        case TryOutcome::Result::Sent:
            logUnlocked(lock, words_.noun + "を送信しました: " + title, false);
            return;
        case TryOutcome::Result::Dropped:
            // A drop after the tries were spent was already counted when they ran out, so it is
            // not counted twice.
            if (waiting.attempt < policy_.attempts) ++failures_;  // else counted when its tries were spent
            logUnlocked(lock, outcome.why, true);
            return;
        case TryOutcome::Result::Failed:
            break;
    }
    ++waiting.attempt;
    if (stopping_) {
        // During a stop, a failed job is put back without a log line, so stop's own report lists
        // it.
        lane.jobs.push_back(std::move(waiting));
        return;
    }
    const auto wait = policy_.waitAfter(waiting.attempt);
    const std::string why = " (" + outcome.why + ")";
    std::string line;
    // Said at each retry, then once when the tries are spent; later failures are silent.
    if (waiting.attempt < policy_.attempts) {
        line = words_.noun + "の送信に失敗しました。" + std::to_string(wait.count()) + " ms 後に再送します: " + title + why;
    } else if (waiting.attempt == policy_.attempts) {
        ++failures_;
        line = words_.noun + "を送信できませんでした: " + title + why + words_.keptAfterTries;
    }
    // Once the tries are spent, a job is rescheduled only when keptAfterTries is non-empty;
    // otherwise it is dropped here.
    const bool again = waiting.attempt < policy_.attempts || !words_.keptAfterTries.empty();
    if (again) {
        waiting.due = clock_.now() + wait;
        lane.jobs.push_back(std::move(waiting));
    }
    if (!line.empty()) logUnlocked(lock, line, true);
}

}  // namespace tolvar::monitor
