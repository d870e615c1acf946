/*
 * Runs one command on a worker thread through runProcess and posts the outcome back to the
 * object's own thread as a queued call. That call emits CommandFailed or CommandFinished, and then
 * CommandDone. The worker stays joinable until Finish joins it, so Run refuses a second command
 * until then; the destructor joins as well.
 */
#include "console/ui/IPC.h"

#include <QMetaObject>
#include <limits>

#include "platform/process.h"

namespace tolvar::console {

namespace {

// How the command ended, then what it wrote.
QString endText(const ProcessResult& result) {
    // A signal takes precedence over the exit status, giving "signal 9" rather than "exit status
    // 3". Trimmed output follows after CRLF only when there is some.
    QString text = result.termSignal != 0 ? QStringLiteral("signal %1").arg(result.termSignal)
                                          : QStringLiteral("exit status %1").arg(result.exitStatus);
    const QString output = QString::fromLocal8Bit(result.output).trimmed();
    if (!output.isEmpty()) text += QStringLiteral("\r\n") + output;
    return text;
}

}  // namespace

IPC::IPC(QObject* parent) : QObject(parent) {}

IPC::~IPC() { Finish(); }

bool IPC::Run(const std::vector<std::string>& argv) {
    if (worker_.joinable()) return false;
    // A TimeOut of zero or below becomes the largest int32 count of milliseconds, about 24.8 days.
    const auto timeout = TimeOut > 0 ? std::chrono::milliseconds(TimeOut)
                                     : std::chrono::milliseconds(std::numeric_limits<std::int32_t>::max());
    worker_ = std::thread([this, argv, timeout] {
        ProcessResult result = runProcess(argv, timeout);
        // Delivered on the window's thread; dropped when the component is gone.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                // A start failure is checked before a time-out, and both skip CommandFinished;
                // CommandDone follows in every case.
                if (!result.started) {
                    emit CommandFailed(CannotStart);
                } else if (result.timedOut) {
                    emit CommandFailed(TimedOut);
                } else {
                    emit CommandFinished(result.succeeded() ? 0 : 1,
                                         result.succeeded() ? QString::fromLocal8Bit(result.output) : endText(result));
                }
                emit CommandDone();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void IPC::Finish() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace tolvar::console
