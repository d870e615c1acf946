#pragma once
// Starting programs from an argument vector, never through a shell.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvar {

class ProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProcessResult {
    bool started = false;      // false: the program could not be run (see error)
    bool timedOut = false;     // killed at the time-out
    int exitStatus = -1;       // when it exited
    int termSignal = 0;        // when a signal ended it
    std::string output;        // standard output and error together, bounded
    std::string error;         // why it could not be started
    bool succeeded() const { return started && !timedOut && termSignal == 0 && exitStatus == 0; }
};

// Output beyond this is read and dropped, so a chatty child cannot grow us.
inline constexpr std::size_t kMaxProcessOutput = 1 << 20;

// Runs argv and waits for its end, killing its process group at the time-out.
ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Starts argv detached (own session, standard streams on /dev/null) and returns
// at once; throws ProcessError when the program cannot be run.
void startDetached(const std::vector<std::string>& argv);

// The program file argv[0] names: itself when it holds a "/", else found on PATH.
std::optional<std::string> resolveProgram(const std::string& program);
// Why resolveProgram finds nothing, in words ("no such file", "it is not executable ...").
std::string whyNotRunnable(const std::string& program);

// The start time of a live process (clock ticks since boot), nullopt for none
// or a zombie; with the pid it names one process even when pids are reused.
std::optional<unsigned long long> processStartTime(pid_t pid);

// One-letter state of /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...), 0 for none.
char processState(pid_t pid);

}  // namespace tolvar
