#include "services/service_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/process.h"
#include "platform/process_child.h"
#include "platform/unique_fd.h"
#include "platform/ascii_case.h"
#include "platform/little_endian.h"
#include "services/fixed_text.h"
#include "services/keeper.h"
#include "services/process_stat.h"
#include "services/services_lock.h"

namespace tolvar::services {

namespace {

using services::FixedText;
using services::isLive;
using services::KeeperRecord;
using services::KeeperSetup;
using services::liveState;
using services::monotonicMs;

// Values of a service key. The command is kept as a list of NUL-ended
// arguments; ImagePath is written last and marks the service as registered.
constexpr std::string_view kImagePath = "ImagePath";
constexpr std::string_view kCommand = "Command";
constexpr std::string_view kLogFile = "LogFile";
constexpr std::string_view kStopTimeout = "StopTimeout";
constexpr std::string_view kRestartDelay = "RestartDelay";
constexpr std::string_view kPid = "Pid";
constexpr std::string_view kStartTime = "ProcessStartTime";
// The keeper of the running service (the names are older than the word).
constexpr std::string_view kKeeperPid = "SupervisorPid";
constexpr std::string_view kKeeperStartTime = "SupervisorStartTime";
constexpr std::string_view kStopRequested = "StopRequested";
constexpr std::string_view kPaused = "Paused";

constexpr std::string_view kStart = "Start";

constexpr std::uint32_t kOwnProcessType = 0x10;  // SERVICE_WIN32_OWN_PROCESS

const RegistryValue* find(const std::vector<RegistryValue>& values, std::string_view name) {
    for (const auto& value : values) {
        if (equalsIgnoringAsciiCase(value.name, name)) return &value;
    }
    return nullptr;
}

std::uint32_t dword(const RegistryValue* value, std::uint32_t fallback = 0) {
    if (!value || value->type != RegistryType::DWord) return fallback;
    return le32Value(value->data).value_or(fallback);
}

unsigned long long number(const RegistryValue* value) {
    return value ? std::strtoull(value->data.c_str(), nullptr, 10) : 0;
}

std::uint32_t stopTimeoutOf(const std::vector<RegistryValue>& values) {
    return std::min(dword(find(values, kStopTimeout), ServiceManager::kDefaultStopTimeoutMs),
                    ServiceManager::kMaxStopTimeoutMs);
}

std::uint32_t restartDelayOf(const std::vector<RegistryValue>& values) {
    return std::min(dword(find(values, kRestartDelay), ServiceManager::kRestartDelayMs),
                    ServiceManager::kMaxRestartDelayMs);
}

std::string quoteForDisplay(const std::vector<std::string>& command) {
    std::string line;
    for (const auto& arg : command) {
        if (!line.empty()) line += ' ';
        bool plain = !arg.empty() && arg.find_first_of(" \t\"") == std::string::npos;
        line += plain ? arg : "\"" + arg + "\"";
    }
    return line;
}

void validateName(std::string_view name) {
    // Control characters would break the lines and columns of every listing.
    bool control = std::any_of(name.begin(), name.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (name.empty() || name.size() > 256 || name.find_first_of("\\/") != std::string_view::npos || control) {
        throw ServiceError(ServiceError::InvalidName,
                           "invalid service name \"" + std::string(name) +
                               "\": it must have 1 to 256 characters, no \"/\" or \"\\\" and no control character");
    }
}

// The program and its arguments, kept packed.
std::vector<std::string> commandIn(const std::vector<RegistryValue>& values) {
    std::vector<std::string> args;
    const RegistryValue* packed = find(values, kCommand);
    if (!packed) return args;
    std::size_t start = 0;
    while (start < packed->data.size()) {
        std::size_t end = packed->data.find('\0', start);
        if (end == std::string::npos) end = packed->data.size();
        args.push_back(packed->data.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string logFileIn(const std::vector<RegistryValue>& values) {
    const RegistryValue* file = find(values, kLogFile);
    return file && file->type == RegistryType::String ? file->data : "/dev/null";
}

[[noreturn]] void noSuchService(std::string_view name) {
    throw ServiceError(ServiceError::DoesNotExist, std::string(name) + ": the service does not exist");
}

std::string recordFile(const std::string& folder, pid_t keeper) { return folder + "/" + services::keeperRecordName(keeper); }

// The keepers' records in the folder: a listing opens only those there.
std::set<std::string> recordsIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (services::keeperOfRecord(name) > 0) names.insert(std::move(name));
    }
    return names;
}

// How a service's program ended, in words.
std::string endText(int status) {
    FixedText text;
    text.addEnd(status);
    return text.c_str();
}

// Holds back the signals that end a program from a terminal or a service
// manager while a started service is not yet recorded, so that no instance
// runs unknown; a signal that came meanwhile is taken once the record is written.
class DeferredEndSignals {
public:
    DeferredEndSignals() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
    }
    ~DeferredEndSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    DeferredEndSignals(const DeferredEndSignals&) = delete;
    DeferredEndSignals& operator=(const DeferredEndSignals&) = delete;

private:
    sigset_t previous_{};
};

// Waits for the keeper's word on a young service: the wait status when it
// ended within the settle time, nullopt when it runs on (the pipe closed
// empty, or the keeper went silent).
std::optional<int> awaitSettle(int settleFd) {
    pollfd ready{settleFd, POLLIN, 0};
    int waitMs = static_cast<int>(ServiceManager::kStartSettleMs) + 2000;
    int polled = 0;
    while ((polled = ::poll(&ready, 1, waitMs)) < 0 && errno == EINTR) {
    }
    if (polled <= 0) return std::nullopt;
    int status = 0;
    ssize_t n = 0;
    while ((n = ::read(settleFd, &status, sizeof status)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof status) ? std::optional(status) : std::nullopt;
}

}  // namespace

const char* serviceStateName(ServiceState state) {
    switch (state) {
        case ServiceState::Stopped: return "STOPPED";
        case ServiceState::StartPending: return "START_PENDING";
        case ServiceState::StopPending: return "STOP_PENDING";
        case ServiceState::Running: return "RUNNING";
        case ServiceState::ContinuePending: return "CONTINUE_PENDING";
        case ServiceState::PausePending: return "PAUSE_PENDING";
        case ServiceState::Paused: return "PAUSED";
    }
    return "UNKNOWN";
}

RestartPlan::RestartPlan(std::uint32_t firstDelayMs, std::uint32_t maxDelayMs, std::uint32_t resetAfterMs,
                         std::uint32_t limit, std::uint32_t windowMs)
    : firstDelayMs_(std::min(firstDelayMs, maxDelayMs)),
      maxDelayMs_(maxDelayMs),
      resetAfterMs_(resetAfterMs),
      limit_(std::clamp<std::uint32_t>(limit, 1, kMaxLimit)),
      windowMs_(windowMs),
      nextDelayMs_(firstDelayMs_) {}

std::optional<std::uint32_t> RestartPlan::afterEnd(unsigned long long startedMs, unsigned long long endedMs) {
    if (endedMs - std::min(startedMs, endedMs) >= resetAfterMs_) nextDelayMs_ = firstDelayMs_;
    if (endCount_ == limit_) {
        std::copy(ends_ + 1, ends_ + limit_, ends_);
        --endCount_;
    }
    ends_[endCount_++] = endedMs;
    if (endCount_ == limit_ && endedMs - ends_[0] <= windowMs_) return std::nullopt;
    std::uint32_t wait = nextDelayMs_;
    nextDelayMs_ = nextDelayMs_ > maxDelayMs_ / 2 ? maxDelayMs_ : nextDelayMs_ * 2;
    return wait;
}

struct ServiceManager::Runtime {
    bool exists = false;
    std::vector<RegistryValue> values;
    std::optional<ServiceStatus> status;
    pid_t pid = 0;
    pid_t keeperPid = 0;
    unsigned long long keeperStartTime = 0;
};

ServiceManager::ServiceManager(Registry& localMachine, ServiceManagerOptions options)
    : registry_(localMachine), options_(std::move(options)) {}

std::string ServiceManager::keyOf(std::string_view name) const {
    return std::string(kServicesKey) + "\\" + std::string(name);
}

std::string ServiceManager::lockFile() const {
    return (std::filesystem::path(servicesFolder()) / "services.lock").string();
}

std::string ServiceManager::servicesFolder() const {
    const std::filesystem::path base = options_.runtimeFolder.empty()
                                           ? std::filesystem::path(registry_.databasePath()).parent_path()
                                           : options_.runtimeFolder;
    return (base / "services").string();
}

namespace {

// records: the keepers' records of the folder, when looked for already.
std::optional<ServiceStatus> statusFrom(const std::vector<RegistryValue>& values, const std::string& servicesFolder,
                                        const std::set<std::string>* records) {
    if (!find(values, kImagePath)) return std::nullopt;
    ServiceStatus status;
    status.serviceType = dword(find(values, "Type"), kOwnProcessType);
    auto pid = static_cast<pid_t>(dword(find(values, kPid)));
    unsigned long long started = number(find(values, kStartTime));
    auto keeper = static_cast<pid_t>(dword(find(values, kKeeperPid)));
    unsigned long long keeperStarted = number(find(values, kKeeperStartTime));
    unsigned long long restartAtMs = 0;
    if (keeper > 0 && (!records || records->contains(services::keeperRecordName(keeper)))) {
        const UniqueFd file(::open((servicesFolder + "/" + services::keeperRecordName(keeper)).c_str(), O_RDONLY | O_CLOEXEC));
        KeeperRecord record;
        if (file.get() >= 0 && ::read(file.get(), &record, sizeof record) == static_cast<ssize_t>(sizeof record) &&
            record.keeperStartTime == keeperStarted) {
            pid = record.servicePid;
            started = record.serviceStartTime;
            restartAtMs = record.restartAtMs;
        }
    }
    pid_t parent = 0;
    const std::optional<char> serviceState = liveState(pid, started, &parent);
    const bool alive = serviceState.has_value();
    // The keeper started the service: while it is the parent it lives (an orphan
    // is handed to another at once), and a listing reads one process, not two.
    if (keeper > 0 && ((alive && parent == keeper) || isLive(keeper, keeperStarted))) status.keeperPid = keeper;
    // Between an end and the next start the keeper alone stands for the service.
    if (!alive && status.keeperPid == 0) return status;
    if (alive) status.pid = pid;
    if (const RegistryValue* requested = find(values, kStopRequested)) {
        status.currentState = ServiceState::StopPending;
        status.waitHint = ServiceManager::kStopWaitHintMs;
        unsigned long long elapsed = monotonicMs() - std::min(monotonicMs(), number(requested));
        // Progress ends some time after the kill; a process that outlives it
        // (stuck in the kernel) stops growing the check point, so waiters give up.
        unsigned long long limit = stopTimeoutOf(values) + 2000ull;
        status.checkPoint = static_cast<std::uint32_t>(1 + std::min(elapsed, limit) / (ServiceManager::kStopWaitHintMs / 2));
    } else if (!alive) {
        status.currentState = ServiceState::StartPending;
        unsigned long long now = monotonicMs();
        status.waitHint = static_cast<std::uint32_t>(restartAtMs > now ? restartAtMs - now : ServiceManager::kStopWaitHintMs);
    } else if (const char state = *serviceState; find(values, kPaused) || state == 'T' || state == 't') {
        // The mark counts too: a process caught in vfork shows 'D' while its group is stopped.
        status.currentState = ServiceState::Paused;
    } else {
        status.currentState = ServiceState::Running;
    }
    return status;
}

}  // namespace

std::optional<ServiceStatus> ServiceManager::statusOf(const std::vector<RegistryValue>& values) const {
    return statusFrom(values, servicesFolder(), nullptr);
}

ServiceManager::Runtime ServiceManager::runtime(std::string_view name) const {
    Runtime runtime;
    runtime.values = registry_.values(keyOf(name));
    runtime.status = statusOf(runtime.values);
    runtime.exists = runtime.status.has_value();
    if (runtime.exists) {
        runtime.pid = runtime.status->pid;
        runtime.keeperPid = static_cast<pid_t>(dword(find(runtime.values, kKeeperPid)));
        runtime.keeperStartTime = number(find(runtime.values, kKeeperStartTime));
    }
    return runtime;
}

ServiceManager::Runtime ServiceManager::requireLive(std::string_view name) const {
    Runtime live = runtime(name);
    if (!live.exists) noSuchService(name);
    if (live.status->currentState == ServiceState::Stopped) {
        throw ServiceError(ServiceError::NotActive, std::string(name) + ": the service is not running");
    }
    return live;
}

void ServiceManager::create(std::string_view name, const std::vector<std::string>& command, std::string logFile,
                            StartType startType) {
    validateName(name);
    if (command.empty() || command[0].empty()) {
        throw ServiceError(ServiceError::CannotStart, std::string(name) + ": no program given");
    }
    ServiceLock lock(lockFile(), name);
    if (query(name)) throw ServiceError(ServiceError::Exists, std::string(name) + ": the service exists already");
    std::string key = keyOf(name);
    // A key left without ImagePath (an interrupted create) is taken over.
    registry_.deleteKey(key);
    std::vector<std::string> args = command;
    // Services run in "/", so a relative program path is fixed now.
    if (args[0].find('/') != std::string::npos) args[0] = std::filesystem::absolute(args[0]).lexically_normal().string();
    std::string packed;
    for (const auto& arg : args) packed += arg + '\0';
    if (logFile.empty()) {
        auto folder = std::filesystem::path(registry_.databasePath()).parent_path() / "services";
        logFile = (folder / (std::string(name) + ".log")).string();
    }
    registry_.setBinary(key, kCommand, packed);
    registry_.setString(key, kLogFile, logFile);
    registry_.setDWord(key, "Type", kOwnProcessType);
    registry_.setDWord(key, kStart, static_cast<std::uint32_t>(startType));
    registry_.setString(key, kImagePath, quoteForDisplay(args));
}

bool ServiceManager::remove(std::string_view name) {
    ServiceLock lock(lockFile(), name);
    Runtime found = runtime(name);
    if (!found.exists) return false;
    if (found.status->currentState != ServiceState::Stopped) {
        throw ServiceError(ServiceError::StillRunning, std::string(name) + ": the service is " +
                                                           serviceStateName(found.status->currentState) +
                                                           "; stop it before deleting it");
    }
    return registry_.deleteKey(keyOf(name));
}

std::vector<std::string> ServiceManager::list() const {
    std::vector<std::string> names;
    for (auto& [name, values] : registry_.subkeyValues(kServicesKey)) {
        if (find(values, kImagePath)) names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::vector<std::string>> ServiceManager::command(std::string_view name) const {
    auto values = registry_.values(keyOf(name));
    if (!find(values, kImagePath)) return std::nullopt;
    return commandIn(values);
}

std::optional<std::string> ServiceManager::logFile(std::string_view name) const {
    auto values = registry_.values(keyOf(name));
    if (!find(values, kImagePath)) return std::nullopt;
    return logFileIn(values);
}

std::optional<StartType> ServiceManager::startType(std::string_view name) const {
    auto values = registry_.values(keyOf(name));
    if (!find(values, kImagePath)) return std::nullopt;
    return dword(find(values, kStart)) == static_cast<std::uint32_t>(StartType::Automatic) ? StartType::Automatic
                                                                                          : StartType::Demand;
}

std::optional<std::uint32_t> ServiceManager::stopTimeout(std::string_view name) const {
    auto values = registry_.values(keyOf(name));
    if (!find(values, kImagePath)) return std::nullopt;
    return stopTimeoutOf(values);
}

std::optional<std::uint32_t> ServiceManager::restartDelay(std::string_view name) const {
    auto values = registry_.values(keyOf(name));
    if (!find(values, kImagePath)) return std::nullopt;
    return restartDelayOf(values);
}

std::optional<ServiceStatus> ServiceManager::query(std::string_view name) const {
    return statusOf(registry_.values(keyOf(name)));
}

std::vector<std::pair<std::string, ServiceStatus>> ServiceManager::queryAll() const {
    std::vector<std::pair<std::string, ServiceStatus>> all;
    const std::string folder = servicesFolder();
    const std::set<std::string> records = recordsIn(folder);
    for (auto& [name, values] : registry_.subkeyValues(kServicesKey)) {
        if (auto status = statusFrom(values, folder, &records)) all.emplace_back(std::move(name), *status);
    }
    return all;
}

namespace {

// What a keeper runs, prepared before the fork: the service's program, and
// the command that reports its giving up (none when not asked for).
struct KeeperPrograms {
    KeeperPrograms(std::string_view name, const std::vector<std::string>& args,
                   const std::vector<std::string>& gaveUpCommand) {
        try {
            service.emplace(args);
            if (!gaveUpCommand.empty()) {
                std::vector<std::string> report = gaveUpCommand;
                report.emplace_back(name);
                gaveUp.emplace(report);
            }
        } catch (const ProcessError& e) {
            throw ServiceError(ServiceError::CannotStart, std::string(name) + ": cannot run " + e.what());
        }
    }

    std::optional<detail::ChildImage> service, gaveUp;
};

UniqueFd openServiceLog(std::string_view name, const std::string& logFile) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(logFile).parent_path(), ignored);
    // The group reads it too: on an installed machine, the administrators.
    UniqueFd log(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660));
    if (log.get() < 0) {
        throw ServiceError(ServiceError::CannotStart,
                           std::string(name) + ": cannot open its log file " + logFile + ": " + std::strerror(errno));
    }
    return log;
}

// This process's environment, copied for the keeper before the fork.
class EnvironmentCopy {
public:
    EnvironmentCopy() {
        for (char** variable = environ; variable && *variable; ++variable) variables_.emplace_back(*variable);
        for (std::string& variable : variables_) list_.push_back(variable.data());
        list_.push_back(nullptr);
    }
    char** list() { return list_.data(); }

private:
    std::vector<std::string> variables_;
    std::vector<char*> list_;
};

// A keeper running in a session of its own, with the service it started,
// and the pipe on which it tells how the young service fares.
struct LaunchedKeeper {
    pid_t keeper = 0;
    pid_t service = 0;
    UniqueFd settle;
};

// Reads the keeper's and the service's pid that the keeper sends; false when
// the keeper ended without sending both.
bool readLaunchedIds(int idFd, pid_t (&ids)[2]) {
    std::size_t got = 0;
    while (got < sizeof ids) {
        ssize_t n = ::read(idFd, reinterpret_cast<char*>(ids) + got, sizeof ids - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof ids && ids[1] > 0;
}

// Forks the keeper, through a middle process that ends at once so that the
// keeper is nobody's child here, and waits until the keeper has run the
// service's program or failed to.
LaunchedKeeper launchKeeper(std::string_view name, const std::string& program, const KeeperSetup& setup, int logFd) {
    UniqueFd devNull(detail::openDevNull());
    UniqueFd idRead, idWrite, reportRead, reportWrite, settleRead, settleWrite;
    detail::makePipe(idRead, idWrite);
    detail::makePipe(reportRead, reportWrite);
    detail::makePipe(settleRead, settleWrite);

    pid_t middle = ::fork();
    if (middle < 0) throw ServiceError(ServiceError::CannotStart, std::string("fork: ") + std::strerror(errno));
    if (middle == 0) {
        ::setsid();
        pid_t keeper = ::fork();
        if (keeper == 0) services::runKeeper(setup, logFd, devNull.get(), idWrite.get(), reportWrite.get(), settleWrite.get());
        ::_exit(keeper < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    idWrite.reset();
    reportWrite.reset();
    settleWrite.reset();
    pid_t ids[2] = {0, 0};
    const bool launched = readLaunchedIds(idRead.get(), ids);
    const int execError = detail::readExecReport(reportRead.get());
    if (!launched) {
        throw ServiceError(ServiceError::CannotStart, std::string(name) + ": could not start its keeper process");
    }
    if (execError != 0) {
        throw ServiceError(ServiceError::CannotStart,
                           std::string(name) + ": cannot run " + program + ": " + std::strerror(execError));
    }
    return LaunchedKeeper{ids[0], ids[1], std::move(settleRead)};
}

}  // namespace

ServiceManager::Runtime ServiceManager::requireStopped(std::string_view name) const {
    Runtime found = runtime(name);
    if (!found.exists) noSuchService(name);
    if (found.status->currentState != ServiceState::Stopped) {
        throw ServiceError(ServiceError::AlreadyRunning,
                           std::string(name) + ": an instance of the service is already running (" +
                               serviceStateName(found.status->currentState) + ")");
    }
    return found;
}

void ServiceManager::recordInstance(std::string_view name, pid_t keeper, pid_t service) {
    std::string key = keyOf(name);
    registry_.deleteValue(key, kStopRequested);
    registry_.deleteValue(key, kPaused);
    registry_.setDWord(key, kKeeperPid, static_cast<std::uint32_t>(keeper));
    registry_.setString(key, kKeeperStartTime, std::to_string(processStartTime(keeper).value_or(0)));
    registry_.setString(key, kStartTime, std::to_string(processStartTime(service).value_or(0)));
    registry_.setDWord(key, kPid, static_cast<std::uint32_t>(service));
}

void ServiceManager::start(std::string_view name) {
    ServiceLock lock(lockFile(), name);
    const Runtime found = requireStopped(name);
    const std::vector<std::string> args = commandIn(found.values);
    if (args.empty()) throw ServiceError(ServiceError::CannotStart, std::string(name) + ": no program is registered");
    const std::string logFile = logFileIn(found.values);
    const KeeperPrograms programs(name, args, options_.gaveUpCommand);
    const UniqueFd log = openServiceLog(name, logFile);
    const std::string folder = servicesFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // What a keeper killed outright left behind.
    if (found.keeperPid > 0) std::filesystem::remove(recordFile(folder, found.keeperPid), ignored);

    const std::string serviceName(name);
    EnvironmentCopy environment;
    const KeeperSetup setup{&*programs.service, programs.gaveUp ? &*programs.gaveUp : nullptr, serviceName.c_str(),
                            folder.c_str(),     environment.list(), stopTimeoutOf(found.values),
                            restartDelayOf(found.values)};
    std::optional<DeferredEndSignals> deferred(std::in_place);
    const LaunchedKeeper launched = launchKeeper(name, args[0], setup, log.get());
    // Recorded before the settle time, so the instance is known even if we are killed meanwhile.
    recordInstance(name, launched.keeper, launched.service);
    deferred.reset();

    if (auto ended = awaitSettle(launched.settle.get())) {
        // Its keeper ends too and starts nothing again.
        registry_.deleteValue(keyOf(name), kKeeperPid);
        throw ServiceError(ServiceError::CannotStart, std::string(name) + ": the program ended at once (" +
                                                          endText(*ended) + "); see " + logFile);
    }
}

void ServiceManager::stop(std::string_view name) {
    pid_t service = 0;
    unsigned long long started = 0;
    std::uint32_t timeout = 0;
    {
        ServiceLock lock(lockFile(), name);
        Runtime live = requireLive(name);
        bool kept = live.keeperPid > 0 && isLive(live.keeperPid, live.keeperStartTime);
        // A stop under way is left to the keeper; one whose carrier died is begun again.
        if (live.status->currentState == ServiceState::StopPending && kept) return;
        registry_.setString(keyOf(name), kStopRequested, std::to_string(monotonicMs()));
        if (kept) {
            ::kill(live.keeperPid, SIGTERM);
            return;
        }
        // Without its keeper the service gets the stop sequence from here.
        service = live.pid;
        started = processStartTime(service).value_or(0);
        timeout = stopTimeoutOf(live.values);
        ::kill(-service, SIGTERM);
        ::kill(-service, SIGCONT);
    }
    // The wait needs no lock: the service reads STOP_PENDING, and start refuses it meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    while (isLive(service, started) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (isLive(service, started)) ::kill(-service, SIGKILL);
}

void ServiceManager::pause(std::string_view name) {
    ServiceLock lock(lockFile(), name);
    Runtime live = requireControllable(name);
    registry_.setDWord(keyOf(name), kPaused, 1);
    ::kill(-live.pid, SIGSTOP);
}

void ServiceManager::resume(std::string_view name) {
    ServiceLock lock(lockFile(), name);
    Runtime live = requireControllable(name);
    ::kill(-live.pid, SIGCONT);
    registry_.deleteValue(keyOf(name), kPaused);
}

ServiceManager::Runtime ServiceManager::requireControllable(std::string_view name) const {
    Runtime live = requireLive(name);
    // A service stopped now would hold up its own stop until the kill; one
    // waiting to start again has no process to signal.
    if (live.status->currentState == ServiceState::StopPending || live.pid == 0) {
        throw ServiceError(ServiceError::CannotAcceptControl,
                           std::string(name) + ": the service is " + serviceStateName(live.status->currentState) +
                               " and accepts no control");
    }
    return live;
}

}  // namespace tolvar::services
