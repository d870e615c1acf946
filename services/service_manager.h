#pragma once
// The service control manager. The service table lives in the registry under
// HKLM\SYSTEM\CurrentControlSet\Services\<name>; a running service is a
// detached process in its own session, watched by its keeper: a small
// process of its own ("tolvar-keeper NAME" in ps) that reaps it, starts it
// again when it ends unasked, and carries out the stop. Names compare without regard to case.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "services/service_control.h"

namespace tolvar::services {

// When a keeper starts its program again. Allocates nothing: the keeper
// runs it after a fork.
class RestartPlan {
public:
    RestartPlan(std::uint32_t firstDelayMs, std::uint32_t maxDelayMs, std::uint32_t resetAfterMs,
                std::uint32_t limit, std::uint32_t windowMs);
    // The program started at startedMs ended at endedMs (monotonic ms): the
    // wait before the next start, or nullopt when it has ended too often.
    std::optional<std::uint32_t> afterEnd(unsigned long long startedMs, unsigned long long endedMs);

private:
    static constexpr std::uint32_t kMaxLimit = 16;
    std::uint32_t firstDelayMs_, maxDelayMs_, resetAfterMs_, limit_, windowMs_;
    std::uint32_t nextDelayMs_;
    unsigned long long ends_[kMaxLimit] = {};  // the latest ends, oldest first
    std::uint32_t endCount_ = 0;
};

// Where a manager keeps what lives only while the machine runs, and what a
// keeper does when it gives up.
struct ServiceManagerOptions {
    // The services lock and the keepers' state files go to
    // <runtimeFolder>/services; empty: services/ beside the store.
    std::filesystem::path runtimeFolder;
    // Run, with the service's name added, when a keeper gives up on its
    // service (the machine's supervisor mails the administrator); empty: nothing.
    std::vector<std::string> gaveUpCommand;
};

class ServiceManager : public ServiceControl {
public:
    static constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
    static constexpr std::uint32_t kDefaultStopTimeoutMs = 5000;
    // A StopTimeout above this is read as this: the time Windows gives a
    // service to stop when the machine shuts down.
    static constexpr std::uint32_t kMaxStopTimeoutMs = 20000;
    static constexpr std::uint32_t kStopWaitHintMs = 200;
    // A service whose program ends within this time of its start did not start.
    static constexpr std::uint32_t kStartSettleMs = 250;
    // A program that ends without a stop is started again after a wait that
    // doubles from kRestartDelayMs (the DWORD RestartDelay, ms, overrides it)
    // up to kMaxRestartDelayMs; a run of kRestartResetMs starts the doubling
    // over. After kRestartLimit ends within kRestartWindowMs the keeper
    // gives up and the service reads STOPPED.
    static constexpr std::uint32_t kRestartDelayMs = 1000;
    static constexpr std::uint32_t kMaxRestartDelayMs = 60000;
    static constexpr std::uint32_t kRestartResetMs = 60000;
    static constexpr std::uint32_t kRestartLimit = 5;
    static constexpr std::uint32_t kRestartWindowMs = 600000;

    // The service table of this HKLM store.
    explicit ServiceManager(Registry& localMachine, ServiceManagerOptions options = {});

    // Registers a service that runs command (program and arguments).
    // Its output goes to logFile, by default services/<name>.log beside the store.
    void create(std::string_view name, const std::vector<std::string>& command, std::string logFile = {},
                StartType startType = StartType::Demand) override;
    // False when there is no such service; refuses while the process lives.
    bool remove(std::string_view name) override;
    // Registered service names, in the order they were created.
    std::vector<std::string> list() const override;
    // Program and arguments; nullopt for no such service.
    std::optional<std::vector<std::string>> command(std::string_view name) const override;
    // nullopt for no such service; a Start value we do not know reads as Demand.
    std::optional<StartType> startType(std::string_view name) const override;
    // Where the service's output goes; nullopt for no such service.
    std::optional<std::string> logFile(std::string_view name) const;

    // The time a stop waits before it kills, StopTimeout bounded as above;
    // nullopt for no such service.
    std::optional<std::uint32_t> stopTimeout(std::string_view name) const;
    // The first wait before a program that ended unasked is started again.
    std::optional<std::uint32_t> restartDelay(std::string_view name) const;

    // nullopt for no such service.
    std::optional<ServiceStatus> query(std::string_view name) const override;
    // Every service with its status, as list() orders them.
    std::vector<std::pair<std::string, ServiceStatus>> queryAll() const override;

    // Each of these holds the service's lock (ServiceLock) from its check to
    // its act, so one service never runs twice.

    // Returns once the program has run for kStartSettleMs; throws ServiceError
    // when it cannot run, ends within that time, or an instance runs already
    // (or waits to be started again: START_PENDING).
    void start(std::string_view name) override;
    // Asks the service to stop (SIGTERM to its process group, SIGKILL after the
    // stop time-out) and returns at once; the state reads STOP_PENDING meanwhile.
    // A service already stopping is left to the stop under way, unless the
    // keeper that carries it is gone.
    void stop(std::string_view name) override;
    void pause(std::string_view name) override;   // SIGSTOP
    void resume(std::string_view name) override;  // SIGCONT

    std::string keyOf(std::string_view name) const;
    // Where the keepers keep their records (keeper-PID.state) and the lock.
    std::string servicesFolder() const;
    const std::string& storePath() const { return registry_.databasePath(); }

private:
    struct Runtime;
    Runtime runtime(std::string_view name) const;
    std::optional<ServiceStatus> statusOf(const std::vector<RegistryValue>& values) const;
    Runtime requireLive(std::string_view name) const;
    Runtime requireControllable(std::string_view name) const;  // live and not stopping
    Runtime requireStopped(std::string_view name) const;
    // The started instance: its keeper and its program.
    void recordInstance(std::string_view name, pid_t keeper, pid_t service);
    std::string lockFile() const;

    Registry& registry_;
    ServiceManagerOptions options_;
};

}  // namespace tolvar::services
