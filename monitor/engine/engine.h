#pragma once
// Pingra's service mode: the engine for one application. Reads the
// application from the console's settings file and the mail server and
// restart command from the registry, listens on the application's notice
// channel, and carries out what the watcher decides.
#include <cstdint>

#include "monitor/engine/engine_context.h"

namespace tolvar::monitor {

// Runs until SIGTERM or SIGINT. A SIGHUP reads again what its cause names
// (platform/reload_cause.h): the settings file, the registry, or both.
// Returns the exit status: 0 after a stop, 1 when the application cannot be
// read at the start.
int runEngine(const EngineContext& context, std::int32_t id);

}  // namespace tolvar::monitor
