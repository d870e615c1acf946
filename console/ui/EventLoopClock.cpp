/*
 * Pauses by handing then to a single-shot Qt timer and returning at once.
 */
#include "console/ui/EventLoopClock.h"

#include <QTimer>

namespace tolvar::console {

void EventLoopClock::pause(std::chrono::milliseconds duration, std::function<void()> then) {
    QTimer::singleShot(duration, std::move(then));
}

}  // namespace tolvar::console
