#pragma once
// When an application's checks are made: the first at once, then one each
// interval from the start of the one before, never two at a time. A check
// that could not start when due (the one before still ran) starts when that
// one ends, and how late it was is kept for the readers.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "monitor/core/checks/check_probe.h"

namespace tolvar::monitor {

class CheckSchedule {
public:
    CheckSchedule(const settings::ApplicationCheck& check, TimePoint now);

    void pollEntries(std::vector<pollfd>& fds) const { probe_.pollEntries(fds); }
    std::optional<TimePoint> nextDeadline() const;
    // Starts the check that is due and drives the one under way; the outcome of one that ended.
    std::optional<CheckOutcome> service(std::span<const pollfd> fds, TimePoint now);
    // The longest a check started after it was due, and how many started more than an interval late.
    std::chrono::milliseconds mostLate() const { return mostLate_; }
    std::uint64_t lateStarts() const { return lateStarts_; }

private:
    void startDue(TimePoint now);

    const std::chrono::seconds interval_;
    CheckProbe probe_;
    TimePoint due_;
    std::chrono::milliseconds mostLate_{};
    std::uint64_t lateStarts_ = 0;
};

}  // namespace tolvar::monitor
