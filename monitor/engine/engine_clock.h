#pragma once
// The engine's time and its waiting for its descriptors. Given to the engine,
// so that tests run it on a clock they move themselves; the retry queues of
// its mails and webhooks wait on the same clock.
#include <poll.h>

#include <optional>
#include <span>

#include "monitor/core/queue_clock.h"
#include "monitor/core/watcher.h"

namespace tolvar::monitor {

class EngineClock : public QueueClock {
public:
    // Returns when one of fds is ready (its revents set) or deadline, if any, has come.
    virtual void wait(std::span<pollfd> fds, std::optional<TimePoint> deadline) = 0;
    // The wall clock's time at now(): planned maintenance is in local time.
    virtual std::chrono::system_clock::time_point wallNow() const { return std::chrono::system_clock::now(); }
};

// The machine's steady clock.
class SteadyEngineClock final : public EngineClock {
public:
    TimePoint now() const override { return SteadyClock::now(); }
    void wait(std::span<pollfd> fds, std::optional<TimePoint> deadline) override;
    void waitUntil(int wakeFd, std::optional<TimePoint> deadline) override { pollUntil(wakeFd, deadline); }
};

}  // namespace tolvar::monitor
