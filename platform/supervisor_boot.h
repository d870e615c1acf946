#pragma once
// What a machine's start and shutdown do with the services: start every
// automatic one, and stop every running one side by side. The machine's
// supervisor does this itself; `tolvar-sc boot` and `stop-all` do it by hand.
#include <optional>
#include <string>
#include <vector>

#include "platform/service_control.h"

namespace tolvar {

struct ServiceOutcome {
    std::string name;
    std::optional<ServiceStatus> status;  // where the service ended up
    std::optional<ServiceError> error;    // or why it was refused
};

// Waits while the service is in the pending state, as long as it makes progress.
ServiceStatus waitWhilePending(const ServiceControl& services, const std::string& name, ServiceState pending);

// Starts the automatic services that are not running; the others stay as they are.
std::vector<ServiceOutcome> startAutomatic(ServiceControl& services);

// Asks every running service to stop first, so their stop time-outs run side
// by side, then waits for each: refusals first, then each service's last state.
std::vector<ServiceOutcome> stopEvery(ServiceControl& services);

}  // namespace tolvar
