#pragma once
// What callers ask of the service control manager. ServiceManager carries the
// requests out itself (each account on its own); SupervisorClient hands them
// to the machine's supervisor over its socket. Both report failures as
// ServiceError with the same numbers.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::services {

// The current-state values of the service control manager.
enum class ServiceState : int {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

const char* serviceStateName(ServiceState state);  // "STOPPED", "RUNNING", ...

struct ServiceStatus {
    ServiceState currentState = ServiceState::Stopped;
    std::uint32_t checkPoint = 0;  // grows while a pending operation makes progress
    std::uint32_t waitHint = 0;    // milliseconds until the next look is worth it
    pid_t pid = 0;                 // the service's process while it lives
    pid_t keeperPid = 0;           // its keeper's process while that lives
    std::uint32_t serviceType = 0x10;  // the Type value: 0x10 own process, 0x20 shared
};

// The Start value of a service: when it is started.
enum class StartType : std::uint32_t {
    Automatic = 2,  // when the machine starts (the supervisor, or `tolvar-sc boot`)
    Demand = 3,     // only when asked
};

class ServiceError : public std::runtime_error {
public:
    // Numbers as the Windows service control manager reports them.
    enum Code : long {
        AlreadyRunning = 1056,
        DoesNotExist = 1060,
        NotActive = 1062,
        CannotStart = 1053,      // the program cannot run, or ended at once
        RequestTimeout = 1053,   // a stop that did not end in time
        DatabaseLocked = 1055,   // another operation on the service holds it too long
        CannotAcceptControl = 1061,  // pause or continue while the service stops
        Exists = 1073,
        InvalidName = 123,
        StillRunning = 1072,  // delete refused while the process lives
        AccessDenied = 5,     // the supervisor refuses this account
        InvalidParameter = 87,  // a request the supervisor does not understand
        SupervisorUnavailable = 1722,  // no supervisor answers on its socket
    };
    ServiceError(Code code, const std::string& what) : std::runtime_error(what), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

class ServiceControl {
public:
    virtual ~ServiceControl() = default;

    // Registers a service that runs command (program and arguments); its
    // output goes to logFile, by default services/<name>.log beside the store.
    virtual void create(std::string_view name, const std::vector<std::string>& command, std::string logFile = {},
                        StartType startType = StartType::Demand) = 0;
    // False when there is no such service; refuses while the process lives.
    virtual bool remove(std::string_view name) = 0;
    // Registered service names, in the order they were created.
    virtual std::vector<std::string> list() const = 0;
    // Program and arguments; nullopt for no such service.
    virtual std::optional<std::vector<std::string>> command(std::string_view name) const = 0;
    // nullopt for no such service; a Start value we do not know reads as Demand.
    virtual std::optional<StartType> startType(std::string_view name) const = 0;
    // nullopt for no such service.
    virtual std::optional<ServiceStatus> query(std::string_view name) const = 0;
    // Every service with its status, as list() orders them.
    virtual std::vector<std::pair<std::string, ServiceStatus>> queryAll() const = 0;

    // Returns once the program has run for a moment; throws ServiceError when
    // it cannot run, ends at once, or an instance runs already.
    virtual void start(std::string_view name) = 0;
    // Asks the service to stop and returns at once; it reads STOP_PENDING meanwhile.
    virtual void stop(std::string_view name) = 0;
    virtual void pause(std::string_view name) = 0;
    virtual void resume(std::string_view name) = 0;
};

}  // namespace tolvar::services
