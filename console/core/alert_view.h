#pragma once
// How a row shows what the people on call did: 保守中 beside the state while
// the engine is silenced (until when, why, by whom) and who acknowledged
// the hang.
#include <chrono>
#include <optional>
#include <string>

#include "channel/engine_state.h"

namespace tolvar::console {

// The engine keeps its alerts back at now.
bool silencedAt(const channel::EngineState& engine, std::chrono::system_clock::time_point now);

// The state column: the state's words, then 保守中 and until when (local
// time) while silenced, then 確認済み while an acknowledged hang lasts.
std::string stateColumnText(channel::EngineRunState state, const std::optional<channel::EngineState>& engine,
                            std::chrono::system_clock::time_point now);

// The tooltip's lines on the silence and the acknowledgement, each ending in
// a line break; empty when neither applies.
std::string alertNote(channel::EngineRunState state, const channel::EngineState& engine,
                      std::chrono::system_clock::time_point now);

}  // namespace tolvar::console
