#include "services/keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "services/fixed_text.h"
#include "services/process_stat.h"
#include "services/service_manager.h"

namespace tolvar::services {

namespace {

// A record's name: "keeper-PID.state".
constexpr char kRecordHead[] = "keeper-";
constexpr char kRecordTail[] = ".state";

}  // namespace

std::string keeperRecordName(pid_t keeper) { return kRecordHead + std::to_string(keeper) + kRecordTail; }

// The keeper's pid in the name of its record, "keeper-PID.state"; 0 for other names.
pid_t keeperOfRecord(std::string_view name) {
    const std::string_view head = kRecordHead, tail = kRecordTail;
    if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) return 0;
    pid_t pid = 0;
    for (char c : name.substr(head.size(), name.size() - head.size() - tail.size())) {
        if (c < '0' || c > '9' || pid > 100000000) return 0;  // no pid has that many digits
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

namespace {

// Names the keeper for what it is in ps and top: the process name, and the
// command line "tolvar-keeper SERVICE". Where the inherited arguments have no
// room for the whole name, the title runs on over the environment's strings,
// which lie right after them and which the kernel shows then as part of the
// command line; the keeper's environment is a copy by then.
void nameKeeper(const KeeperSetup& setup) {
    ::prctl(PR_SET_NAME, "tolvar-keeper", 0, 0, 0);
    pid_t self = ::getpid();
    auto* begin = reinterpret_cast<char*>(statField(self, 48));
    auto* end = reinterpret_cast<char*>(statField(self, 49));
    auto* environmentBegin = reinterpret_cast<char*>(statField(self, 50));
    auto* environmentEnd = reinterpret_cast<char*>(statField(self, 51));
    if (!begin || end <= begin) return;
    FixedText title;
    title.add("tolvar-keeper ");
    title.add(setup.name);
    const std::size_t room = static_cast<std::size_t>(end - begin) - 1;
    if (title.size() <= room) {
        ::memcpy(begin, title.c_str(), title.size());
        ::memset(begin + title.size(), 0, static_cast<std::size_t>(end - begin) - title.size());
        *static_cast<char*>(::memchr(begin, ' ', title.size())) = '\0';  // two arguments
        return;
    }
    if (environmentBegin != end || environmentEnd <= environmentBegin || !setup.environment) {
        ::memcpy(begin, title.c_str(), room);  // as much as there is room for
        return;
    }
    environ = setup.environment;
    const std::size_t size = std::min(title.size(), static_cast<std::size_t>(environmentEnd - begin) - 1);
    ::memcpy(begin, title.c_str(), size);
    begin[size] = '\0';
}

void logLine(const FixedText& line) {
    [[maybe_unused]] auto written = ::write(2, line.c_str(), line.size());
}

FixedText recordPath(const char* folder) {
    FixedText path;
    path.add(folder);
    path.add("/");
    path.add(kRecordHead);
    path.add(static_cast<unsigned long long>(::getpid()));
    path.add(kRecordTail);
    return path;
}

void writeRecord(const char* folder, const KeeperRecord& record) {
    FixedText path = recordPath(folder);
    FixedText temporary = path;
    temporary.add(".new");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool whole = ::write(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
    ::close(fd);
    if (whole) ::rename(temporary.c_str(), path.c_str());
}

[[noreturn]] void endKeeper(const char* folder, bool recorded) {
    if (recorded) ::unlink(recordPath(folder).c_str());
    ::_exit(0);
}

// Hands the news to the prepared command, which outlives the keeper; its
// output joins the service's log.
void reportGivingUp(const KeeperSetup& setup) {
    if (!setup.gaveUp) return;
    if (::fork() == 0) setup.gaveUp->exec(1, 2, 2, 1);
}

pid_t startProgram(const detail::ChildImage& image, int inFd, int outFd, int reportFd) {
    pid_t service = ::fork();
    if (service == 0) {
        ::setsid();
        if (::chdir("/") != 0) ::_exit(127);
        image.exec(inFd, outFd, outFd, reportFd);
    }
    return service;
}

constexpr unsigned long long kNoDeadline = ~0ull;

// Waits for SIGCHLD or SIGTERM until the monotonic deadline (ms): the signal, or 0.
int awaitSignal(const sigset_t& watched, unsigned long long deadlineMs) {
    siginfo_t info;
    if (deadlineMs == kNoDeadline) return ::sigwaitinfo(&watched, &info);
    const unsigned long long now = monotonicMs();
    const unsigned long long left = deadlineMs > now ? deadlineMs - now : 0;
    timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    int sig = ::sigtimedwait(&watched, &info, &wait);
    return sig < 0 ? 0 : sig;
}

}  // namespace

[[noreturn]] void runKeeper(const KeeperSetup& setup, int logFd, int devNull, int idFd, int reportFd, int settleFd) {
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    sigaddset(&watched, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &watched, nullptr);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);  // a starter gone before the settle time
    ::signal(SIGCHLD, SIG_DFL);  // an inherited SIG_IGN would reap the service behind our back

    pid_t service = startProgram(*setup.image, devNull, logFd, reportFd);
    pid_t ids[2] = {::getpid(), service};
    [[maybe_unused]] auto written = ::write(idFd, ids, sizeof ids);
    nameKeeper(setup);
    // Nothing the starter had open stays held by the keeper. From here
    // descriptor 0 is the settle pipe, 1 /dev/null, 2 the log.
    int settle = ::fcntl(settleFd, F_DUPFD_CLOEXEC, 3);
    int null = ::fcntl(devNull, F_DUPFD_CLOEXEC, 3);
    int log = ::fcntl(logFd, F_DUPFD_CLOEXEC, 3);
    ::dup2(settle, 0);
    ::dup2(null, 1);
    ::dup2(log, 2);
    ::close_range(3, ~0U, 0);
    if (service < 0) ::_exit(1);

    const unsigned long long ownStartTime = statField(ids[0], 22);
    RestartPlan plan(setup.restartDelayMs, ServiceManager::kMaxRestartDelayMs, ServiceManager::kRestartResetMs,
                     ServiceManager::kRestartLimit, ServiceManager::kRestartWindowMs);
    unsigned long long startedMs = monotonicMs();
    bool recorded = false;
    unsigned long long settleAtMs = startedMs + ServiceManager::kStartSettleMs;  // kNoDeadline once settled
    bool stopping = false;
    unsigned long long killAtMs = kNoDeadline;  // while stopping, until the kill
    unsigned long long restartAtMs = kNoDeadline;  // while service is 0
    for (;;) {
        int sig = awaitSignal(watched, std::min({settleAtMs, killAtMs, restartAtMs}));
        if (service > 0) {
            int status = 0;
            pid_t reaped;
            // A stop or a continue, also one sent by hand, is told by writing
            // the record again, which the supervisor watches; an end may follow.
            while ((reaped = ::waitpid(service, &status, WNOHANG | WUNTRACED | WCONTINUED)) == service &&
                   (WIFSTOPPED(status) || WIFCONTINUED(status))) {
                writeRecord(setup.folder, KeeperRecord{ownStartTime, statField(service, 22), 0, service, 0});
                recorded = true;
            }
            if (reaped == service || (reaped < 0 && errno == ECHILD)) {
                ::kill(-service, SIGKILL);
                if (settleAtMs != kNoDeadline) {
                    written = ::write(0, &status, sizeof status);
                    ::_exit(0);
                }
                if (stopping || sig == SIGTERM) endKeeper(setup.folder, recorded);
                std::optional<std::uint32_t> wait = plan.afterEnd(startedMs, monotonicMs());
                FixedText line;
                line.add("tolvar-keeper: ");
                line.add(setup.name);
                line.add(" ended unasked (");
                line.addEnd(status);
                if (!wait) {
                    line.add("); it ended ");
                    line.add(static_cast<unsigned long long>(ServiceManager::kRestartLimit));
                    line.add(" times within ");
                    line.add(static_cast<unsigned long long>(ServiceManager::kRestartWindowMs / 60000));
                    line.add(" minutes: monitoring of the service has stopped\n");
                    logLine(line);
                    reportGivingUp(setup);
                    endKeeper(setup.folder, recorded);
                }
                line.add("); it starts again in ");
                line.addDuration(*wait);
                line.add("\n");
                logLine(line);
                service = 0;
                killAtMs = kNoDeadline;
                restartAtMs = monotonicMs() + *wait;
                writeRecord(setup.folder, KeeperRecord{ownStartTime, 0, restartAtMs, 0, 0});
                recorded = true;
            }
        }
        const unsigned long long now = monotonicMs();
        if (now >= settleAtMs) {
            ::close(0);
            settleAtMs = kNoDeadline;
        }
        if (sig == SIGTERM && !stopping) {
            if (service == 0) endKeeper(setup.folder, recorded);  // a stop during the wait
            stopping = true;
            ::kill(-service, SIGTERM);
            ::kill(-service, SIGCONT);  // a paused service must run to end
            killAtMs = now + setup.stopTimeoutMs;
        } else if (now >= killAtMs) {
            ::kill(-service, SIGKILL);
            killAtMs = kNoDeadline;  // from here only its end is awaited
        }
        if (service == 0 && now >= restartAtMs) {
            service = startProgram(*setup.image, 1, 2, 1);
            startedMs = monotonicMs();
            restartAtMs = kNoDeadline;
            if (service < 0) {
                FixedText line;
                line.add("tolvar-keeper: ");
                line.add(setup.name);
                line.add(" cannot be started again (fork failed): monitoring of the service has stopped\n");
                logLine(line);
                reportGivingUp(setup);
                endKeeper(setup.folder, recorded);
            }
            writeRecord(setup.folder, KeeperRecord{ownStartTime, statField(service, 22), 0, service, 0});
        }
    }
}

}  // namespace tolvar::services
