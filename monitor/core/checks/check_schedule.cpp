#include "monitor/core/checks/check_schedule.h"

#include <algorithm>

namespace tolvar::monitor {

CheckSchedule::CheckSchedule(const settings::ApplicationCheck& check, TimePoint now)
    : interval_(std::max(1, check.intervalSeconds)), probe_(check), due_(now) {}

std::optional<TimePoint> CheckSchedule::nextDeadline() const {
    if (!probe_.running()) return due_;
    return probe_.nextDeadline();
}

std::optional<CheckOutcome> CheckSchedule::service(std::span<const pollfd> fds, TimePoint now) {
    startDue(now);
    auto outcome = probe_.service(fds);
    // One that ended late lets the next start at once when it is due already.
    if (outcome) startDue(now);
    return outcome;
}

void CheckSchedule::startDue(TimePoint now) {
    if (probe_.running() || now < due_) return;
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(now - due_);
    mostLate_ = std::max(mostLate_, late);
    if (late > interval_) ++lateStarts_;
    // Missed turns are not made up: the next is one interval after this start, on the old beat.
    while (due_ <= now) due_ += interval_;
    probe_.start();
}

}  // namespace tolvar::monitor
