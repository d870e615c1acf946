/*
 * Runs programs from an argument vector with fork and execve, either waiting for them with bounded
 * output and a time-out, or detached. ChildImage resolves the program and builds the argv array
 * before the fork, so the child only resets signals, places descriptors and calls execve. A
 * close-on-exec report pipe carries errno back when exec fails, and readExecReport reads an empty
 * close as success. runProcess puts the child in its own process group so a time-out kills its
 * descendants too, while startDetached forks twice into a new session. resolveProgram and
 * whyNotRunnable share one PATH search, and processState and processStartTime read
 * /proc/<pid>/stat.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process_child.h"

// The child hands the parent's own environment to execve unchanged.
extern char** environ;

namespace tolvar {

using detail::makePipe;
using detail::openDevNull;

namespace {

// Retries while a signal interrupts waitpid; any other failure returns a status of 0.
int reapBlocking(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Sets at most one of the two fields; a status that is neither an exit nor a signal leaves
// exitStatus at -1.
void recordEnd(ProcessResult& result, int status) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
}

}  // namespace

namespace detail {

// Both ends are close-on-exec so no pipe leaks into a started program; dup2 onto 0 to 2 in the
// child makes copies without that flag.
void makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessError(std::string("pipe: ") + std::strerror(errno));
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

int openDevNull() {
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) throw ProcessError(std::string("/dev/null: ") + std::strerror(errno));
    return fd;
}

// argv_ holds pointers into the strings of args_, so args_ is never changed after this loop.
ChildImage::ChildImage(const std::vector<std::string>& argv) : args_(argv) {
    if (argv.empty() || argv[0].empty()) throw ProcessError("no program given");
    auto path = resolveProgram(argv[0]);
    if (!path) throw ProcessError(argv[0] + ": " + whyNotRunnable(argv[0]));
    path_ = *path;
    for (auto& arg : args_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
}

void ChildImage::exec(int inFd, int outFd, int errFd, int reportFd) const noexcept {
    // Dispositions set to ignore survive exec; the program starts with defaults.
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Every descriptor is first lifted above the standard ones, so that placing
    // one cannot overwrite another: a parent started with its standard streams
    // closed hands us descriptors 0 to 2 for the log or the report pipe.
    int in = ::fcntl(inFd, F_DUPFD_CLOEXEC, 3);
    int out = ::fcntl(outFd, F_DUPFD_CLOEXEC, 3);
    int err = ::fcntl(errFd, F_DUPFD_CLOEXEC, 3);
    // From here reportFd is the lifted copy, which keeps close-on-exec, so a successful execve
    // closes it and the parent reads an empty pipe.
    reportFd = ::fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Keeps 0 to 2 and the report copy open: with the copy at 7 this closes 3 to 6 and then 8
    // upward, which also drops the lifted copies of in, out and err.
    if (reportFd > 3) ::close_range(3, static_cast<unsigned>(reportFd - 1), 0);
    ::close_range(static_cast<unsigned>(reportFd + 1), ~0U, 0);

    ::execve(path_.c_str(), argv_.data(), environ);
    // errno is saved first because the write may change it; the parent reads this value, not the
    // exit status.
    int error = errno;
    [[maybe_unused]] auto written = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// Blocks until the child's exec closes the pipe or the child writes an errno; a short read counts
// as success. The caller must first close its own write end, or the read never sees the end of the
// pipe.
int readExecReport(int reportFd) {
    int error = 0;
    std::size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&error);
    while (got < sizeof error) {
        ssize_t n = ::read(reportFd, bytes + got, sizeof error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof error ? error : 0;
}

}  // namespace detail

namespace {

// Why a path is no program to run; empty when it is one.
std::string fileProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // stat follows symbolic links, so a link is judged by the file it points to.
        return errno == ENOENT ? std::string() + "no such file" : std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) return "it is a folder, not a program";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (::access(path.c_str(), X_OK) != 0) return "it is not executable (" + std::string(std::strerror(errno)) + ")";
    return {};
}

// An empty PATH entry means the current folder: "/bin::/usr/bin" with "ls" gives "/bin/ls",
// "./ls", "/usr/bin/ls". An unset PATH uses the default list, but a PATH that is set and empty
// gives no candidates.
std::vector<std::string> searchPath(const std::string& program) {
    const char* pathVar = std::getenv("PATH");
    std::stringstream dirs(pathVar ? pathVar : "/usr/local/bin:/usr/bin:/bin");
    std::vector<std::string> candidates;
    for (std::string dir; std::getline(dirs, dir, ':');) candidates.push_back((dir.empty() ? "." : dir) + "/" + program);
    return candidates;
}

}  // namespace

// Returns the first candidate in PATH order that fileProblem accepts.
std::optional<std::string> resolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return fileProblem(program).empty() ? std::optional(program) : std::nullopt;
    }
    for (auto& candidate : searchPath(program)) {
        if (fileProblem(candidate).empty()) return candidate;
    }
    return std::nullopt;
}

std::string whyNotRunnable(const std::string& program) {
    if (program.find('/') != std::string::npos) return fileProblem(program);
    // As the shell does: a file that is there but cannot run is worth naming.
    for (auto& candidate : searchPath(program)) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0) {
            if (auto problem = fileProblem(candidate); !problem.empty()) return candidate + ": " + problem;
        }
    }
    return "not found in the folders of PATH";
}

// Failures found before the fork come back in result.error; a pipe, /dev/null or fork failure
// throws ProcessError.
ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ProcessResult result;
    std::optional<detail::ChildImage> image;
    try {
        image.emplace(argv);
    } catch (const ProcessError& e) {
        result.error = e.what();
        return result;
    }
    UniqueFd outRead, outWrite, reportRead, reportWrite;
    makePipe(outRead, outWrite);
    makePipe(reportRead, reportWrite);
    UniqueFd devNull(openDevNull());

    pid_t pid = ::fork();
    if (pid < 0) throw ProcessError(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::setpgid(0, 0);
        image->exec(devNull.get(), outWrite.get(), outWrite.get(), reportWrite.get());
    }
    ::setpgid(pid, pid);  // also here, so the group exists before a time-out can signal it
    // The parent's write ends are closed, so reads see the end of the pipe once the child's copies
    // close.
    outWrite.reset();
    reportWrite.reset();
    // The child has already called _exit(127) after reporting, so it is only reaped.
    if (int error = detail::readExecReport(reportRead.get())) {
        reapBlocking(pid);
        result.error = argv[0] + ": " + std::strerror(error);
        return result;
    }
    result.started = true;

    auto deadline = std::chrono::steady_clock::now() + timeout;
    // open stays true until the output pipe reads its end or fails; each pass checks the exit,
    // then the deadline, then reads.
    bool open = true;
    char buffer[8192];
    for (;;) {
        int status = 0;
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        // The normal end: the child has exited and every writer of the pipe has closed it.
        if (ended == pid && !open) {
            recordEnd(result, status);
            return result;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(-pid, SIGKILL);
            // When this pass already reaped the child, status holds its end; otherwise the wait is
            // for the kill to take effect.
            if (ended != pid) status = reapBlocking(pid);
            result.timedOut = true;
            recordEnd(result, status);
            return result;
        }
        if (ended == pid) {
            // Exited: take what is already in the pipe, without waiting on
            // grandchildren that may still hold it open.
            pollfd ready{outRead.get(), POLLIN, 0};
            // The zero time-out stops the drain when a grandchild keeps the pipe open without
            // writing, while a fully closed pipe polls ready, reads 0 and breaks.
            while (::poll(&ready, 1, 0) > 0) {
                ssize_t n = ::read(outRead.get(), buffer, sizeof buffer);
                if (n <= 0) break;
                result.output.append(buffer, std::min(static_cast<std::size_t>(n), kMaxProcessOutput - std::min(kMaxProcessOutput, result.output.size())));
            }
            recordEnd(result, status);
            return result;
        }
        if (!open) {
            // The pipe is closed but the child still runs, so only its exit is awaited, checked
            // every 10 ms at most.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(10, left.count())));
            continue;
        }
        pollfd ready{outRead.get(), POLLIN, 0};
        // Capped at 50 ms so a child that exits without output is still noticed promptly.
        int waitMs = static_cast<int>(std::min<long long>(50, left.count()));
        if (::poll(&ready, 1, waitMs) > 0) {
            ssize_t n = ::read(outRead.get(), buffer, sizeof buffer);
            if (n > 0) {
                // Past the limit room is 0 and data is read and dropped, keeping the pipe drained
                // so the child does not block: with 1048000 bytes kept and n = 8192, only 576 are
                // appended.
                std::size_t room = kMaxProcessOutput - std::min(kMaxProcessOutput, result.output.size());
                result.output.append(buffer, std::min(static_cast<std::size_t>(n), room));
            } else if (n == 0 || errno != EINTR) {
                open = false;
            }
        }
    }
}

// Throws ProcessError when the program cannot be found, a fork fails, or its exec fails.
void startDetached(const std::vector<std::string>& argv) {
    detail::ChildImage image(argv);
    UniqueFd reportRead, reportWrite;
    makePipe(reportRead, reportWrite);
    UniqueFd devNull(openDevNull());

    pid_t middle = ::fork();
    if (middle < 0) throw ProcessError(std::string("fork: ") + std::strerror(errno));
    if (middle == 0) {
        // The middle process ends at once, so the program is nobody's child here.
        pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            image.exec(devNull.get(), devNull.get(), devNull.get(), reportWrite.get());
        }
        ::_exit(child < 0 ? 1 : 0);
    }
    // Reaping the middle process leaves the program orphaned, to be adopted by another process.
    int status = reapBlocking(middle);
    // Closed only now; the program holds its own copy of the write end until its exec.
    reportWrite.reset();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw ProcessError("fork failed");
    if (int error = detail::readExecReport(reportRead.get())) {
        throw ProcessError(argv[0] + ": " + std::strerror(error));
    }
}

namespace {

// The fields of /proc/<pid>/stat after the command name, which may hold
// spaces and parentheses itself.
std::vector<std::string> statFields(pid_t pid) {
    // Returns no fields when the process is gone or the line has no ')'.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // The last ')' is used because the command name itself may hold one: "12 (a) b) S 1 ..."
    // leaves "S 1 ...".
    auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

}  // namespace

// The first character of the state field, or 0 for a pid of zero or below or an unreadable stat
// file.
char processState(pid_t pid) {
    if (pid <= 0) return 0;
    auto fields = statFields(pid);
    return fields.empty() || fields[0].empty() ? 0 : fields[0][0];
}

std::optional<unsigned long long> processStartTime(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto fields = statFields(pid);
    // fields[0] is the state (third field of the line), fields[19] the start time (22nd).
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
    // A field that is not a number gives 0.
    return std::strtoull(fields[19].c_str(), nullptr, 10);
}

}  // namespace tolvar
