#pragma once
// The engine's time and its waiting for its descriptors. Given to the engine,
// so that tests run it on a clock they move themselves.
#include <poll.h>

#include <optional>
#include <span>

#include "monitor/core/watcher.h"

namespace tolvar::monitor {

class EngineClock {
public:
    virtual ~EngineClock() = default;
    virtual TimePoint now() const = 0;
    // Returns when one of fds is ready (its revents set) or deadline, if any, has come.
    virtual void wait(std::span<pollfd> fds, std::optional<TimePoint> deadline) = 0;
};

// The machine's steady clock.
class SteadyEngineClock final : public EngineClock {
public:
    TimePoint now() const override { return SteadyClock::now(); }
    void wait(std::span<pollfd> fds, std::optional<TimePoint> deadline) override;
};

}  // namespace tolvar::monitor
