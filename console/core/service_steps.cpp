/*
 * Works out the ordered engine steps that enable or disable one service, based on its summary, and
 * builds the engine's argument vector for a single step.
 */
#include "console/core/service_steps.h"

namespace tolvar::console {

std::vector<ServiceStep> ServiceSteps(bool enable, ServiceSummary state) {
    using enum ServiceStep;
    switch (state) {
        case ServiceSummary::NotInstalled: return enable ? std::vector{Register, Start} : std::vector<ServiceStep>{};
        case ServiceSummary::Installed: return enable ? std::vector{Start} : std::vector{Unregister};
        case ServiceSummary::Running: return enable ? std::vector{Stop, Start} : std::vector{Stop, Unregister};
    }
    return {};
}

std::vector<std::string> EngineCommand(const std::string& exePath, ServiceStep step, const std::string& option) {
    // Every step other than Unregister, Start and Stop included, maps to "-i". An empty option
    // adds no argument.
    std::vector<std::string> argv{exePath, step == ServiceStep::Unregister ? "-u" : "-i"};
    if (!option.empty()) argv.push_back(option);
    return argv;
}

}  // namespace tolvar::console
