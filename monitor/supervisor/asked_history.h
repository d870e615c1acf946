#pragma once
// Starts and stops of an application's engine that name who asked go into
// the machine's incident history beside the engine's own rows, so that the
// history says who started or stopped its monitoring.
#include <cstdint>
#include <functional>
#include <string>

#include "services/supervisor_protocol.h"

namespace tolvar::supervisor {

// Marks asked at `at` (seconds since the epoch) in the history beside
// localMachineStore when its service is an application's engine; says what
// went wrong through log.
void recordAsked(const std::string& localMachineStore, const services::AskedRequest& asked, std::int64_t at,
                 const std::function<void(const std::string& line)>& log);

}  // namespace tolvar::supervisor
