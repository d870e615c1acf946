#pragma once
// A clock for the engine that moves only when the test moves it. The engine
// waits on it with no timeout of its own; advance() wakes it through an
// eventfd it polls besides its own descriptors, and returns once the engine
// has done what is due and waits again with nothing ready. The lanes of its
// retry queues wait on it too: moving the clock past a lane's deadline wakes
// that lane (its time and lanes are a ManualQueueClock's).
#include <sys/eventfd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/engine/engine_clock.h"
#include "platform/unique_fd.h"
#include "tests/support/manual_queue_clock.h"

namespace tolvar::monitor::testing {

class ManualEngineClock final : public EngineClock {
public:
    // Starts at the machine's steady time, so a state kept by a real engine reads the same.
    TimePoint now() const override { return lanes_.now(); }
    // The wall clock moves with the test's, from the machine's time at the start.
    std::chrono::system_clock::time_point wallNow() const override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now() - steadyStart_);
    }

    void wait(std::span<pollfd> fds, std::optional<TimePoint> deadline) override {
        std::vector<pollfd> polled(fds.begin(), fds.end());
        polled.push_back({wake_.get(), POLLIN, 0});
        for (;;) {
            // Drained before the request is read: a request made after it wakes the poll below.
            std::uint64_t count;
            (void)::read(wake_.get(), &count, sizeof count);
            std::uint64_t request;
            TimePoint at;
            {
                std::lock_guard lock(mutex_);
                request = requested_;
                at = lanes_.now();
            }
            if (::poll(fds.data(), fds.size(), 0) > 0) return;
            if (deadline && *deadline <= at) return;
            {
                std::lock_guard lock(mutex_);
                settled_ = request;
                deadline_ = deadline;
            }
            settledChanged_.notify_all();
            ::poll(polled.data(), polled.size(), -1);
            if (::poll(fds.data(), fds.size(), 0) > 0) return;
        }
    }

    void waitUntil(int wakeFd, std::optional<TimePoint> deadline) override { lanes_.waitUntil(wakeFd, deadline); }

    // Moves time on by span, stopping at each deadline on the way, as real time would.
    void advance(std::chrono::milliseconds span) { advanceTo(now() + span); }
    void advanceTo(TimePoint target) {
        if (!settle()) return;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                const TimePoint now = lanes_.now();
                TimePoint next = target;
                if (deadline_ && *deadline_ < next) next = std::max(now, *deadline_);
                if (const auto lane = lanes_.nextDeadlineAfter(now); lane && *lane < next) next = *lane;
                lanes_.set(next);  // wakes the lanes now due
                if (next == target) break;
            }
            if (!settle()) return;
        }
        settle();
    }

    // Waits until the engine waits with nothing ready and nothing due; false (a failure) when it does not.
    bool settle() { return settleUntil([](std::optional<TimePoint>) { return true; }); }
    // Also until the deadline it waits for passes the test, e.g. one that shows a heartbeat was taken.
    bool settleUntil(const std::function<bool(std::optional<TimePoint> deadline)>& condition) {
        std::unique_lock lock(mutex_);
        const std::uint64_t request = ++requested_;
        lock.unlock();
        const std::uint64_t one = 1;
        (void)::write(wake_.get(), &one, sizeof one);
        lock.lock();
        const bool settled = settledChanged_.wait_for(lock, std::chrono::seconds(5), [&] {
            return settled_ >= request && condition(deadline_);
        });
        if (!settled) ADD_FAILURE() << "the engine did not settle";
        return settled;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable settledChanged_;
    ManualQueueClock lanes_;
    const TimePoint steadyStart_ = lanes_.now();
    const std::chrono::system_clock::time_point wallStart_ = std::chrono::system_clock::now();
    std::uint64_t requested_ = 0;
    std::uint64_t settled_ = 0;
    std::optional<TimePoint> deadline_;
    const UniqueFd wake_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

}  // namespace tolvar::monitor::testing
