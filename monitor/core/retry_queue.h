#pragma once
// The alerts that leave the engine (mails, webhook posts) wait here until
// they went. Each destination has a lane of its own, a thread that tries its
// jobs one after the other, so a receiver that is down or silent delays only
// its own jobs; a job that failed waits its turn on the queue's clock,
// without holding up newer jobs of its lane. Every failure is journaled and
// counted once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/core/queue_clock.h"
#include "platform/unique_fd.h"

namespace tolvar::monitor {

struct RetryPolicy {
    int attempts = 4;                               // tries before the failure is journaled
    std::chrono::milliseconds firstWait{5000};      // doubled after each retry
    std::chrono::milliseconds longestWait{600000};  // ... up to this

    // The wait after a job's attempts-th failed try.
    std::chrono::milliseconds waitAfter(int attempts) const;
};

struct TryOutcome {
    enum class Result { Sent, Failed, Dropped };
    Result result = Result::Sent;
    // Failed: what went wrong, for the journal; Dropped: the journal's line.
    std::string why{};
};

struct RetryJob {
    std::string destination;  // the lane it goes through
    std::string title;        // names it in the journal
    // One try; cancelFd becomes readable when the queue stops.
    std::function<TryOutcome(int cancelFd)> send;
    bool kept = false;  // stored on the disk, so a stop leaves it waiting there
};

// The journal's words for a queue's jobs, and its threads' name.
struct RetryWords {
    std::string noun;  // "ﾒｰﾙ", "Webhook "
    // Said after the failure of a job whose tries are spent, which then is
    // tried again at the longest waits until its send drops it; empty: such a
    // job is given up.
    std::string keptAfterTries{};
    std::string laneThread{};  // its lanes' threads' name: "mail", "webhook"
};

class RetryQueue {
public:
    using Log = std::function<void(const std::string& text, bool error)>;
    struct Limits {
        std::size_t waiting = 200;  // jobs of every lane, the one under way included
        std::size_t lanes = 16;     // idle lanes make room for a new destination
    };

    RetryQueue(RetryWords words, Log log, RetryPolicy policy, QueueClock& clock, Limits limits);
    ~RetryQueue();  // stop()
    RetryQueue(const RetryQueue&) = delete;
    RetryQueue& operator=(const RetryQueue&) = delete;

    // Whether a job posted now would wait rather than be refused for the number waiting.
    bool hasRoom() const;
    // Journals a job that will not be tried and counts it as a failure.
    void refuse(const std::string& title, const std::string& why);
    // Never waits for the network; false when refused (then journaled and counted).
    bool post(RetryJob job);
    // Cancels the tries under way and ends the lanes; journals each job left.
    void stop();

    // Jobs posted and not yet sent, given up or dropped.
    std::size_t pending() const;
    // Of those, the ones whose tries are not spent yet.
    std::size_t trying() const;
    // Waits, in real time, until trying() is 0 or bound passed; true for the former.
    bool waitUntilTried(std::chrono::milliseconds bound);
    // Only grows; read without waiting for a lane.
    std::uint64_t failures() const { return failures_; }

private:
    struct Waiting {
        RetryJob job;
        int attempt = 0;  // tries made
        QueueTime due;
    };
    struct Lane {
        std::deque<Waiting> jobs;
        std::optional<int> busyAttempt;  // the tries made of the job under way, if one is
        bool retiring = false;
        UniqueFd wake;    // a new job, the end
        UniqueFd cancel;  // readable from the stop on
        std::thread thread;
    };
    // Its lane, started; nullptr when the machine has no thread or descriptor for it.
    Lane* startLane(const std::string& destination);
    void run(Lane& lane);
    void settle(Lane& lane, Waiting waiting, const TryOutcome& outcome, std::unique_lock<std::mutex>& lock);
    void logUnlocked(std::unique_lock<std::mutex>& lock, const std::string& text, bool error);
    std::size_t pendingLocked() const;
    std::size_t tryingLocked() const;
    std::vector<std::unique_ptr<Lane>> retireIdleLanes();

    const RetryWords words_;
    const Log log_;
    const RetryPolicy policy_;
    QueueClock& clock_;
    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // a job went, was given up or spent its tries
    std::map<std::string, std::unique_ptr<Lane>> lanes_;
    bool stopping_ = false;
    std::atomic<std::uint64_t> failures_{0};
};

}  // namespace tolvar::monitor
