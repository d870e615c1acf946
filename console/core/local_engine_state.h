#pragma once
// The state of an application of this machine, in the words the remote rows
// and the status page use: its engine's own, as its status file says it,
// with the service's state where the file cannot tell (no engine has written
// one yet, or it is the last word of an engine that has stopped).
#include <optional>

#include "channel/engine_status.h"

namespace tolvar::console {

channel::EngineRunState localRunState(const std::optional<channel::EngineStatus>& engine, bool serviceRunning);

using channel::isNotAnswering;

}  // namespace tolvar::console
