#pragma once
// The steps that start or stop the monitoring service of one application,
// worked out from the service's state, and the engine's command lines.
#include <cstdint>
#include <string>
#include <vector>

#include "console/core/clsGlobFun.h"

namespace tolvar::console {

// The system's step codes.
enum class ServiceStep : std::int32_t { Register = 1, Start = 2, Unregister = 3, Stop = 4 };

// Start (enable): register when not installed, stop first when running, then
// start. Stop: stop when running, then unregister; nothing when not installed.
std::vector<ServiceStep> ServiceSteps(bool enable, ServiceSummary state);

// The engine run with a switch ("-i" register, "-u" unregister) and the
// option when there is one; one argument each, never through a shell.
std::vector<std::string> EngineCommand(const std::string& exePath, ServiceStep step, const std::string& option);

}  // namespace tolvar::console
