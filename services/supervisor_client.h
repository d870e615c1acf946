#pragma once
// The service control manager of a machine-wide installation: every request
// goes to the supervisor (tolvar-supervisor) over its socket, which carries
// it out as the engines' account. One connection per request.
#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/places.h"
#include "platform/registry.h"
#include "services/service_control.h"

namespace tolvar::services {

class SupervisorClient : public ServiceControl {
public:
    // A start waits for its lock and the settle time; a stop returns at once.
    static constexpr std::chrono::milliseconds kAnswerWait{30000};

    explicit SupervisorClient(std::filesystem::path socketPath, std::chrono::milliseconds answerWait = kAnswerWait);

    void create(std::string_view name, const std::vector<std::string>& command, std::string logFile = {},
                StartType startType = StartType::Demand) override;
    bool remove(std::string_view name) override;
    std::vector<std::string> list() const override;
    std::optional<std::vector<std::string>> command(std::string_view name) const override;
    std::optional<StartType> startType(std::string_view name) const override;
    std::optional<ServiceStatus> query(std::string_view name) const override;
    std::vector<std::pair<std::string, ServiceStatus>> queryAll() const override;
    void start(std::string_view name) override;
    void stop(std::string_view name) override;
    void pause(std::string_view name) override;
    void resume(std::string_view name) override;
    // As start and stop, naming who asked for the supervisor's journal; a
    // supervisor from before that is asked again without the name.
    void startFor(std::string_view name, const std::string& by);
    void stopFor(std::string_view name, const std::string& by);

private:
    // The values of an OK answer; throws the ServiceError of an ERR answer,
    // and SupervisorUnavailable when no supervisor answers.
    std::vector<std::string> ask(const std::vector<std::string>& request) const;
    [[noreturn]] void unavailable(const std::string& why) const;
    void askFor(const std::string& verb, std::string_view name, const std::string& by);

    std::filesystem::path socketPath_;
    std::chrono::milliseconds answerWait_;
};

// What a program of these places controls services through: the machine's
// supervisor in machine mode (the store stays closed), else a ServiceManager
// on the account's own HKLM of roots, which must outlive it.
std::unique_ptr<ServiceControl> serviceControlFor(const Places& places, RegistryRoots& roots);

}  // namespace tolvar::services
