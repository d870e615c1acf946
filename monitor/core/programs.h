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

namespace tolvar::monitor {

// Splits a command line into words at blanks; double quotes group a word
// with blanks in it ("a b" c → [a b], [c]); a backslash before a double
// quote or a backslash keeps it literal. No other character is special.
std::vector<std::string> splitCommandLine(const std::string& line);

// The longest wait for sudo to say whether a restart command is allowed.
inline constexpr std::chrono::seconds kSudoAskTimeout{5};

// Whether this account may run a command, and in words why or why not.
struct RestartRight {
    bool allowed = false;
    std::string reason;
};

// A command is allowed when it is set, found and executable by this account;
// one through sudo only when sudo, asked without a password prompt
// (sudo -n -l with the command's own words), says this account may run it.
RestartRight restartRightOf(const std::vector<std::string>& argv,
                            std::chrono::milliseconds sudoTimeout = kSudoAskTimeout);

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
