#include "console/core/clsNtSrvControl.h"

#include <thread>

#include "platform/ascii_case.h"
#include "platform/numbered_error.h"
#include "platform/registry.h"

namespace tolvar::console {

std::optional<services::ServiceState> ServiceStateCollection::Item(const std::string& name) const {
    for (const auto& [key, state] : items_) {
        if (equalsIgnoringAsciiCase(key, name)) return state;
    }
    return std::nullopt;
}

std::optional<services::ServiceStatus> clsNtSrvControl::queryListed(const std::string& name) const {
    std::optional<services::ServiceStatus> status;
    try {
        status = services_.query(name);
    } catch (const services::ServiceError&) {
        // The machine's supervisor does not answer, or refuses this account: as an unreadable table.
        return std::nullopt;
    }
    if (!status || (status->serviceType & static_cast<std::uint32_t>(ServiceType)) == 0) return std::nullopt;
    return status;
}

// Sleeps for the wait hint between looks, until the state is reached or the
// check point stops growing.
void clsNtSrvControl::waitFor(const std::string& name, services::ServiceState wanted) const {
    auto status = queryListed(name);
    while (status && status->currentState != wanted) {
        std::uint32_t checkPoint = status->checkPoint;
        std::this_thread::sleep_for(std::chrono::milliseconds(status->waitHint));
        status = queryListed(name);
        if (!status || status->checkPoint <= checkPoint) break;
    }
}

std::optional<services::ServiceState> clsNtSrvControl::GetServiceStatus(const std::string& ServiceName) const {
    // One service is looked up directly; the answer is the one the full list would give.
    try {
        auto status = queryListed(ServiceName);
        if (!status) return std::nullopt;
        return status->currentState;
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

ServiceStateCollection clsNtSrvControl::GetAllServiceStatus() const {
    ServiceStateCollection all;
    try {
        for (const auto& [name, status] : services_.queryAll()) {
            if ((status.serviceType & static_cast<std::uint32_t>(ServiceType)) != 0) all.Add(name, status.currentState);
        }
    } catch (const RegistryError&) {
        return {};
    } catch (const services::ServiceError&) {
        return {};
    }
    return all;
}

void clsNtSrvControl::ServiceStart(const std::string& ServiceName) const {
    if (!GetServiceStatus(ServiceName)) {
        throw NumberedError(kErrorNumber, "ServiceStart", "Invalid ServiceName of " + ServiceName);
    }
    try {
        services_.start(ServiceName);
    } catch (const services::ServiceError& e) {
        // A service that is already running is what the caller wants; a
        // program that cannot run is a failure to report, not to pass over.
        if (e.code() == services::ServiceError::CannotStart) throw NumberedError(kErrorNumber, "ServiceStart", e.what());
    } catch (const RegistryError&) {
        return;
    }
    waitFor(ServiceName, services::ServiceState::Running);
}

void clsNtSrvControl::ServiceStop(const std::string& ServiceName) const {
    try {
        try {
            services_.stop(ServiceName);
        } catch (const services::ServiceError&) {
            // Not running or not there: nothing to stop.
        }
        waitFor(ServiceName, services::ServiceState::Stopped);
    } catch (const RegistryError&) {
    }
}

void clsNtSrvControl::ServicePause(const std::string& ServiceName) const {
    try {
        services_.pause(ServiceName);
    } catch (const services::ServiceError&) {
    } catch (const RegistryError&) {
    }
}

}  // namespace tolvar::console
