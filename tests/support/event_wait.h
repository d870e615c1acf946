#pragma once
// Lets the Qt event loop run until a condition holds, for tests of faces that
// work through signals, sockets and timers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace tolvar::testing {

// True when done() held before the time was up.
template <typename Condition>
bool waitUntil(Condition done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);  // no busy spin while a peer process works
    }
    return done();
}

}  // namespace tolvar::testing
