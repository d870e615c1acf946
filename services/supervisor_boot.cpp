/*
 * Drives a ServiceControl through a machine's start and shutdown. startAutomatic shares the
 * automatic services among worker threads that draw indices from one atomic counter and write each
 * outcome to that service's own slot, so the threads need no lock and the outcomes keep the
 * table's order. stopEvery asks every service that is not stopped to stop before it waits on any,
 * then polls each with waitWhilePending.
 */
#include "services/supervisor_boot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tolvar::services {

ServiceStatus waitWhilePending(const ServiceControl& services, const std::string& name, ServiceState pending) {
    // A service that no longer exists reads as a default ServiceStatus.
    ServiceStatus status = services.query(name).value_or(ServiceStatus{});
    while (status.currentState == pending) {
        std::uint32_t before = status.checkPoint;
        // The wait is the service's own hint, but never below 50 ms, so a zero hint does not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::uint32_t>(status.waitHint, 50)));
        status = services.query(name).value_or(ServiceStatus{});
        // A service still pending whose check point did not rise, say 3 and then 3 again, is taken
        // as stuck: the still-pending status is returned rather than waited on forever.
        if (status.currentState == pending && status.checkPoint <= before) break;
    }
    return status;
}

std::vector<ServiceOutcome> startAutomatic(ServiceControl& services, std::size_t concurrency, std::stop_token stop) {
    std::vector<std::string> names;
    for (auto& name : services.list()) {
        // A service removed since list() gives nullopt, which never equals Automatic, so it is
        // skipped.
        if (services.startType(name) == StartType::Automatic) names.push_back(std::move(name));
    }
    std::vector<std::optional<ServiceOutcome>> slots(names.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The stop request is checked before each draw, so starts already under way finish but no
        // new one begins, and undrawn slots stay empty.
        for (std::size_t i; !stop.stop_requested() && (i = next++) < names.size();) {
            try {
                services.start(names[i]);
                slots[i] = ServiceOutcome{names[i], services.query(names[i]).value_or(ServiceStatus{}), std::nullopt};
            } catch (const ServiceError& e) {
                // A service that runs already gets no outcome at all.
                if (e.code() != ServiceError::AlreadyRunning) slots[i] = ServiceOutcome{names[i], std::nullopt, e};
            } catch (const std::exception& e) {  // the store, say: this service is not started, the others are
                slots[i] = ServiceOutcome{names[i], std::nullopt, ServiceError(ServiceError::CannotStart, e.what())};
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        // Clamped to 1..names.size(): concurrency 32 with 5 names spawns 4 threads and the calling
        // thread is the fifth. The jthreads join when the block ends, before the slots are read.
        for (std::size_t n = std::clamp<std::size_t>(concurrency, 1, std::max<std::size_t>(names.size(), 1)); n > 1; --n)
            workers.emplace_back(work);
        work();
    }
    std::vector<ServiceOutcome> outcomes;
    for (auto& slot : slots) {
        if (slot) outcomes.push_back(std::move(*slot));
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
            // NotActive means the service stopped between queryAll and stop, so it is not
            // reported.
            if (e.code() != ServiceError::NotActive) outcomes.push_back({name, std::nullopt, e});
        }
    }
    for (const auto& name : stopping) {
        outcomes.push_back({name, waitWhilePending(services, name, ServiceState::StopPending), std::nullopt});
    }
    return outcomes;
}

}  // namespace tolvar::services
