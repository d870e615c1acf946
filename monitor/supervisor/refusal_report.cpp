/*
 * Limits the log lines about refused peers to one per kInterval; refusals in between are counted
 * and reported in the next line. The peer kept is the latest one.
 */
#include "monitor/supervisor/refusal_report.h"

namespace tolvar::supervisor {

std::optional<std::string> RefusalReport::refused(uid_t uid, pid_t pid, Clock::time_point now) {
    lastUid_ = uid;
    lastPid_ = pid;
    // For example, the first refusal gives a line, two more inside the interval are held back, and
    // a fourth after it reports "refused 3 requests", that is the 2 held back plus this one.
    if (lastLine_ && now - *lastLine_ < kInterval) {
        ++heldBack_;
        return std::nullopt;
    }
    const std::size_t count = heldBack_ + 1;
    heldBack_ = 0;
    lastLine_ = now;
    const std::string peer = "uid " + std::to_string(uid) + " (pid " + std::to_string(pid) + ")";
    if (count == 1) return "refused a request from " + peer;
    return "refused " + std::to_string(count) + " requests since the last such line, the last from " + peer;
}

// Reports the held-back refusals once the interval has passed without a new refusal to carry them,
// naming the last peer recorded.
std::optional<std::string> RefusalReport::due(Clock::time_point now) {
    if (heldBack_ == 0 || (lastLine_ && now - *lastLine_ < kInterval)) return std::nullopt;
    const std::size_t count = heldBack_;
    heldBack_ = 0;
    lastLine_ = now;
    return "refused " + std::to_string(count) + (count == 1 ? " request" : " requests") +
           " since the last such line, the last from uid " + std::to_string(lastUid_) + " (pid " +
           std::to_string(lastPid_) + ")";
}

// When due will next have something to say; nullopt while nothing is held back.
std::optional<RefusalReport::Clock::time_point> RefusalReport::nextLine() const {
    if (heldBack_ == 0 || !lastLine_) return std::nullopt;
    return *lastLine_ + kInterval;
}

}  // namespace tolvar::supervisor
