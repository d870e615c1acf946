#pragma once
// A clock for the retry queue that moves only when the test moves it. A lane
// waiting on it is registered with its wake descriptor and deadline; moving
// the clock writes the descriptor of each lane whose deadline has come, so
// the lane looks again at what is due. The engine's manual clock keeps its
// time and its lanes in one of these.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "monitor/core/queue_clock.h"

namespace tolvar::monitor::testing {

class ManualQueueClock final : public QueueClock {
public:
    QueueTime now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void waitUntil(int wakeFd, std::optional<QueueTime> deadline) override {
        {
            std::lock_guard lock(mutex_);
            if (deadline && *deadline <= now_) return;
            sleepers_.push_back({wakeFd, deadline});
        }
        pollUntil(wakeFd, std::nullopt);
        std::lock_guard lock(mutex_);
        sleepers_.erase(std::find_if(sleepers_.begin(), sleepers_.end(), [&](const Sleeper& s) { return s.fd == wakeFd; }));
    }

    // Lanes waiting on the clock, with or without a deadline.
    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return sleepers_.size();
    }
    // The earliest deadline a lane waits for.
    std::optional<QueueTime> nextDeadline() const {
        std::lock_guard lock(mutex_);
        std::optional<QueueTime> next;
        for (const Sleeper& sleeper : sleepers_)
            if (sleeper.deadline && (!next || *sleeper.deadline < *next)) next = sleeper.deadline;
        return next;
    }

    // The earliest deadline a lane waits for after time.
    std::optional<QueueTime> nextDeadlineAfter(QueueTime time) const {
        std::lock_guard lock(mutex_);
        std::optional<QueueTime> next;
        for (const Sleeper& sleeper : sleepers_)
            if (sleeper.deadline && *sleeper.deadline > time && (!next || *sleeper.deadline < *next)) next = sleeper.deadline;
        return next;
    }

    void advance(std::chrono::milliseconds span) { set(now() + span); }
    void set(QueueTime time) {
        std::lock_guard lock(mutex_);
        now_ = time;
        const std::uint64_t one = 1;
        for (const Sleeper& sleeper : sleepers_) {
            if (!sleeper.deadline || *sleeper.deadline > now_) continue;
            [[maybe_unused]] const ssize_t written = ::write(sleeper.fd, &one, sizeof one);
        }
    }

private:
    struct Sleeper {
        int fd;
        std::optional<QueueTime> deadline;
    };
    mutable std::mutex mutex_;
    QueueTime now_ = std::chrono::steady_clock::now();
    std::vector<Sleeper> sleepers_;
};

}  // namespace tolvar::monitor::testing
