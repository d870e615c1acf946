#pragma once
// The state an engine keeps in <runtime>/engine/<ID>.json for the readers on
// its machine (the web server's metrics and status page): the broker's state
// JSON, written at each change of the state or the counts, for the last
// heartbeat alone once it is 5 s behind, and "stopped" at a stop.
#include <filesystem>
#include <optional>
#include <string>

#include "channel/engine_state.h"

namespace tolvar::monitor {

using channel::engineStatusPath;

// nullopt when the engine wrote none (or it cannot be read as such). A file
// that says the engine runs while no engine holds its lock (it was killed)
// reads as "gone", with the rest kept.
std::optional<channel::EngineState> readEngineStatus(const std::filesystem::path& runtimeFolder,
                                                     const std::string& notifyId);

}  // namespace tolvar::monitor
