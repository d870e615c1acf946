#pragma once
// Refused peers as log lines, bounded as the engines bound theirs: the first
// refusal at once, then at most one line a minute counting the refusals since
// the last line, so that a stranger's flood of connections cannot fill the log.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tolvar::supervisor {

class RefusalReport {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{60};

    // A refused peer: the line to log now, or nullopt while the minute since
    // the last line runs (it is counted for the next).
    std::optional<std::string> refused(uid_t uid, pid_t pid, Clock::time_point now);
    // The line of the refusals held back, once their minute is up.
    std::optional<std::string> due(Clock::time_point now);
    // When due() gives a line; nullopt while nothing is held back.
    std::optional<Clock::time_point> nextLine() const;

private:
    std::optional<Clock::time_point> lastLine_;
    std::size_t heldBack_ = 0;
    uid_t lastUid_ = 0;
    pid_t lastPid_ = 0;
};

}  // namespace tolvar::supervisor
