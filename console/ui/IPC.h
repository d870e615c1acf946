#pragma once
// The process-control component the service window runs the engine with:
// one command (an argument vector, never a shell) at a time, with a time-out
// set before each run. The run happens off the window's thread; its end comes
// back as events on it: CommandFinished, or CommandFailed when the program
// could not run to its end, and then CommandDone, after which the window
// calls Finish.
#include <QObject>
#include <QString>
#include <string>
#include <thread>
#include <vector>

namespace tolvar::console {

class IPC : public QObject {
    Q_OBJECT
public:
    // CommandFailed's numbers.
    enum FailureNumber : short { CannotStart = 53, TimedOut = 1460 };

    explicit IPC(QObject* parent = nullptr);
    ~IPC() override;  // waits for a run in progress

    std::int32_t TimeOut = 0;  // milliseconds; 0 waits without limit

    // Starts argv; false while another run has not finished.
    bool Run(const std::vector<std::string>& argv);
    // Ends the finished run, so the next may start.
    void Finish();

signals:
    // errorFlag 0: the command exited with status 0; message holds its output.
    // Otherwise message tells how it ended ("exit status 3", the signal) and its output.
    void CommandFinished(int errorFlag, const QString& message);
    void CommandFailed(short number);
    void CommandDone();

private:
    std::thread worker_;
};

}  // namespace tolvar::console
