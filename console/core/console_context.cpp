/*
 * The default Clock: today is clsLog's local date, and a pause blocks the calling thread for the
 * whole duration before it calls then.
 */
#include "console/core/console_context.h"

#include <thread>

#include "console/core/settings_model.h"

namespace tolvar::console {

std::chrono::year_month_day Clock::today() const { return clsLog::localToday(); }

void Clock::pause(std::chrono::milliseconds duration, std::function<void()> then) {
    std::this_thread::sleep_for(duration);
    then();
}

}  // namespace tolvar::console
