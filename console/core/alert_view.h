#pragma once
// How a row shows what the people on call did: 保守中 beside the state while
// the engine is silenced (until when, why, by whom) and who acknowledged
// the hang.
#include <chrono>
#include <optional>
#include <string>

#include "channel/engine_status.h"

namespace tolvar::console {

// As the status page shows them.
using channel::silencedAt;
using channel::stateColumnText;

// The tooltip's lines on the silence, the acknowledgement and the next
// planned window before it starts, each ending in a line break; empty when
// none applies.
std::string alertNote(channel::EngineRunState state, const channel::EngineStatus& engine,
                      std::chrono::system_clock::time_point now);

}  // namespace tolvar::console
