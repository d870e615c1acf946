#pragma once
// What a machine's start and shutdown do with the services: start every
// automatic one, and stop every running one side by side. The machine's
// supervisor does this itself; `tolvar-sc boot` and `stop-all` do it by hand.
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "services/service_control.h"

namespace tolvar::services {

struct ServiceOutcome {
    std::string name;
    std::optional<ServiceStatus> status;  // where the service ended up
    std::optional<ServiceError> error;    // or why it was refused
};

// Waits while the service is in the pending state, as long as it makes progress.
ServiceStatus waitWhilePending(const ServiceControl& services, const std::string& name, ServiceState pending);

// How many automatic services a boot starts side by side. Each start holds
// its thread for the settle time of its program, so one after another a
// thousand would take minutes; more at once would only crowd two cores.
inline constexpr std::size_t kBootConcurrency = 32;

// Starts the automatic services that are not running, `concurrency` at a
// time; the others stay as they are. Outcomes in the order of the table. Once
// `stop` is asked no further start begins.
std::vector<ServiceOutcome> startAutomatic(ServiceControl& services, std::size_t concurrency = kBootConcurrency,
                                           std::stop_token stop = {});

// Asks every running service to stop first, so their stop time-outs run side
// by side, then waits for each: refusals first, then each service's last state.
std::vector<ServiceOutcome> stopEvery(ServiceControl& services);

}  // namespace tolvar::services
