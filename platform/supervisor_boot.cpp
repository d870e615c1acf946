/*
 * Starts and stops services through ServiceControl and reports one outcome for each service acted
 * on. stopEvery sends every stop request before waiting on any, then polls each service through
 * waitWhilePending. That wait sleeps each round for the service's wait hint and gives up once a
 * round shows no checkpoint progress.
 */
#include "platform/supervisor_boot.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tolvar {

ServiceStatus waitWhilePending(const ServiceControl& services, const std::string& name, ServiceState pending) {
    ServiceStatus status = services.query(name).value_or(ServiceStatus{});
    while (status.currentState == pending) {
        std::uint32_t before = status.checkPoint;
        // A hint below 50 ms, zero included, still sleeps 50 ms, so the loop never spins.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::uint32_t>(status.waitHint, 50)));
        status = services.query(name).value_or(ServiceStatus{});
        // Still pending with checkPoint 4 before and 4 after means no progress, and the status is
        // returned as it stands.
        if (status.currentState == pending && status.checkPoint <= before) break;
    }
    return status;
}

std::vector<ServiceOutcome> startAutomatic(ServiceControl& services) {
    std::vector<ServiceOutcome> outcomes;
    for (const auto& name : services.list()) {
        if (services.startType(name) != StartType::Automatic) continue;
        try {
            services.start(name);
            outcomes.push_back({name, services.query(name).value_or(ServiceStatus{}), std::nullopt});
        } catch (const ServiceError& e) {
            // A service that is already running yields no outcome, so only starts and refusals are
            // reported.
            if (e.code() != ServiceError::AlreadyRunning) outcomes.push_back({name, std::nullopt, e});
        }
    }
    return outcomes;
}

std::vector<ServiceOutcome> stopEvery(ServiceControl& services) {
    std::vector<ServiceOutcome> outcomes;
    std::vector<std::string> stopping;
    for (const auto& [name, status] : services.queryAll()) {
        if (status.currentState == ServiceState::Stopped) continue;
        try {
            services.stop(name);
            stopping.push_back(name);
        } catch (const ServiceError& e) {
            if (e.code() != ServiceError::NotActive) outcomes.push_back({name, std::nullopt, e});
        }
    }
    for (const auto& name : stopping) {
        outcomes.push_back({name, waitWhilePending(services, name, ServiceState::StopPending), std::nullopt});
    }
    return outcomes;
}

}  // namespace tolvar
