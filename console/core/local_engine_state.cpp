#include "console/core/local_engine_state.h"

namespace tolvar::console {

using channel::EngineRunState;

EngineRunState localRunState(const std::optional<channel::EngineState>& engine, bool serviceRunning) {
    if (!engine || engine->state == EngineRunState::Stopped)
        return serviceRunning ? EngineRunState::Waiting : EngineRunState::Stopped;
    return engine->state;
}

bool isNotAnswering(EngineRunState state) {
    switch (state) {
        case EngineRunState::Hung:
        case EngineRunState::RestartPending:
        case EngineRunState::Restarted:
        case EngineRunState::Gone: return true;
        default: return false;
    }
}

}  // namespace tolvar::console
