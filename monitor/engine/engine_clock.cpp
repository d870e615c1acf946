/*
 * Waits for the engine's descriptors with poll until an optional steady-clock deadline.
 */
#include "monitor/engine/engine_clock.h"

#include <algorithm>

namespace tolvar::monitor {

void SteadyEngineClock::wait(std::span<pollfd> fds, std::optional<TimePoint> deadline) {
    int timeout = -1;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now());
        // Rounded up, so 2.3 ms left waits 3; a passed deadline polls without waiting.
        timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 24 * 3600 * 1000));
    }
    ::poll(fds.data(), fds.size(), timeout);
}

}  // namespace tolvar::monitor
