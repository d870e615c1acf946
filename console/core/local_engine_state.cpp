/*
 * Prefers the engine's own state from its status file. When there is no status, or the status says
 * Stopped, the service's running flag chooses between Waiting and Stopped.
 */
#include "console/core/local_engine_state.h"

namespace tolvar::console {

using channel::EngineRunState;

EngineRunState localRunState(const std::optional<channel::EngineStatus>& engine, bool serviceRunning) {
    if (!engine || engine->state == EngineRunState::Stopped)
        return serviceRunning ? EngineRunState::Waiting : EngineRunState::Stopped;
    return engine->state;
}

}  // namespace tolvar::console
