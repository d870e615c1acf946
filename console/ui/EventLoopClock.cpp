#include "console/ui/EventLoopClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tolvar::console {

void EventLoopClock::pause(std::chrono::milliseconds duration) {
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

}  // namespace tolvar::console
