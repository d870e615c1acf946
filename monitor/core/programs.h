#pragma once
// The programs the engine starts: the application's BatchPath on a hang and
// the administrator's restart command. Each runs from an argument vector
// (never through a shell) on a thread of its own with a time-out, and its
// output goes to the log line by line.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/core/watcher.h"
#include "platform/restart_command.h"

namespace tolvar::monitor {

// The account of this process and whether it may run command (restartRightOf).
RestartCheck checkRestartCommand(const std::string& command);

class ProgramRunner {
public:
    using Log = std::function<void(const std::string& text, bool error)>;
    // Output lines logged per run at most, each cut at kMaxLineBytes.
    static constexpr std::size_t kMaxOutputLines = 50;
    static constexpr std::size_t kMaxLineBytes = 500;

    explicit ProgramRunner(Log log);
    ~ProgramRunner();  // waits for the runs to end (each ends by its time-out)
    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;

    // Returns at once; title names the program in the log.
    void start(const std::string& title, const std::vector<std::string>& argv, std::chrono::milliseconds timeout);
    // Runs still under way.
    int running() const;
    // Whether a run started with this title is still under way.
    bool running(const std::string& title) const;

private:
    struct Run {
        std::string title;
        std::thread thread;
        bool finished = false;
    };
    void joinFinished();  // with mutex_ held

    Log log_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Run>> runs_;
};

}  // namespace tolvar::monitor
