#pragma once
// The console's access to the service control manager: states of services,
// and start, stop and pause of one service by name.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/service_control.h"

namespace tolvar::console {

// Service name → current state, in listing order; lookups ignore case.
class ServiceStateCollection {
public:
    void Add(std::string name, services::ServiceState state) { items_.emplace_back(std::move(name), state); }
    std::optional<services::ServiceState> Item(const std::string& name) const;
    std::size_t Count() const { return items_.size(); }
    const std::vector<std::pair<std::string, services::ServiceState>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, services::ServiceState>> items_;
};

// The service window starts and stops through ServiceStart and ServiceStop,
// and the main window reads states through GetServiceStatus.
// GetAllServiceStatus and ServicePause have no caller in the console: they
// are kept as the rest of the class's interface.
class clsNtSrvControl {
public:
    explicit clsNtSrvControl(services::ServiceControl& services) : services_(services) {}

    static constexpr long kErrorNumber = 50001;

    // Listing filter: own-process (0x10) and shared-process (0x20) services.
    std::int32_t ServiceType = 48;

    // nullopt when no such service is listed (the system's -1).
    std::optional<services::ServiceState> GetServiceStatus(const std::string& ServiceName) const;
    ServiceStateCollection GetAllServiceStatus() const;
    // Raises 50001 "Invalid ServiceName of " & name for a service not listed;
    // returns when the service runs or stops making progress.
    void ServiceStart(const std::string& ServiceName) const;
    // Returns when the service stopped or stops making progress; silent when
    // the service cannot be reached.
    void ServiceStop(const std::string& ServiceName) const;
    void ServicePause(const std::string& ServiceName) const;

private:
    std::optional<services::ServiceStatus> queryListed(const std::string& name) const;
    void waitFor(const std::string& name, services::ServiceState wanted) const;

    services::ServiceControl& services_;
};

}  // namespace tolvar::console
