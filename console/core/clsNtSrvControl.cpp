#include "console/core/clsNtSrvControl.h"

#include <thread>

#include "platform/numbered_error.h"
#include "platform/services.h"
#include "platform/ascii_case.h"

namespace tolvar::console {

namespace {

constexpr std::int32_t kNoService = -1;

// The manager is reached anew for each call, as the handles of the system are.
std::optional<ServiceManager> openManager() {
    try {
        return ServiceManager();
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

std::optional<ServiceStatus> queryListed(const ServiceManager& manager, const std::string& name, std::int32_t filter) {
    auto status = manager.query(name);
    if (!status || (status->serviceType & static_cast<std::uint32_t>(filter)) == 0) return std::nullopt;
    return status;
}

// Sleeps for the wait hint between looks, until the state is reached or the
// check point stops growing.
void waitFor(const ServiceManager& manager, const std::string& name, std::int32_t filter, ServiceState wanted) {
    auto status = queryListed(manager, name, filter);
    while (status && status->currentState != wanted) {
        std::uint32_t checkPoint = status->checkPoint;
        std::this_thread::sleep_for(std::chrono::milliseconds(status->waitHint));
        status = queryListed(manager, name, filter);
        if (!status || status->checkPoint <= checkPoint) break;
    }
}

}  // namespace

std::optional<std::int32_t> ServiceStateCollection::Item(const std::string& name) const {
    for (const auto& [key, state] : items_) {
        if (equalsIgnoringAsciiCase(key, name)) return state;
    }
    return std::nullopt;
}

clsNtSrvControl& clsNtSrvControl::instance() {
    static clsNtSrvControl shared;
    return shared;
}

std::int32_t clsNtSrvControl::GetServiceStatus(const std::string& ServiceName) const {
    // One service is looked up directly; the answer is the one the full list would give.
    try {
        auto manager = openManager();
        if (!manager) return kNoService;
        auto status = queryListed(*manager, ServiceName, ServiceType);
        return status ? static_cast<std::int32_t>(status->currentState) : kNoService;
    } catch (const RegistryError&) {
        return kNoService;
    }
}

ServiceStateCollection clsNtSrvControl::GetAllServiceStatus() const {
    ServiceStateCollection all;
    try {
        auto manager = openManager();
        if (!manager) return all;
        for (const auto& [name, status] : manager->queryAll()) {
            if ((status.serviceType & static_cast<std::uint32_t>(ServiceType)) != 0) {
                all.Add(name, static_cast<std::int32_t>(status.currentState));
            }
        }
    } catch (const RegistryError&) {
        return {};
    }
    return all;
}

void clsNtSrvControl::ServiceStart(const std::string& ServiceName) const {
    if (GetServiceStatus(ServiceName) == kNoService) {
        throw NumberedError(kErrorNumber, "ServiceStart", "Invalid ServiceName of " + ServiceName);
    }
    auto manager = openManager();
    if (!manager) return;
    try {
        manager->start(ServiceName);
    } catch (const ServiceError& e) {
        // A service that is already running is what the caller wants; a
        // program that cannot run is a failure to report, not to pass over.
        if (e.code() == ServiceError::CannotStart) throw NumberedError(kErrorNumber, "ServiceStart", e.what());
    }
    waitFor(*manager, ServiceName, ServiceType, ServiceState::Running);
}

void clsNtSrvControl::ServiceStop(const std::string& ServiceName) const {
    auto manager = openManager();
    if (!manager) return;
    try {
        manager->stop(ServiceName);
    } catch (const ServiceError&) {
        // Not running or not there: nothing to stop.
    }
    waitFor(*manager, ServiceName, ServiceType, ServiceState::Stopped);
}

void clsNtSrvControl::ServicePause(const std::string& ServiceName) const {
    auto manager = openManager();
    if (!manager) return;
    try {
        manager->pause(ServiceName);
    } catch (const ServiceError&) {
    }
}

}  // namespace tolvar::console
