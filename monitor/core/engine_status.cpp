/*
 * Reads an engine's status file and checks it against the engine's lock file under the runtime
 * folder.
 */
#include "monitor/core/engine_status.h"

#include "monitor/core/engine_lock.h"

namespace tolvar::monitor {

std::optional<channel::EngineState> readEngineStatus(const std::filesystem::path& runtimeFolder,
                                                     const std::string& notifyId) {
    auto state = channel::readEngineStatusFile(engineStatusPath(runtimeFolder, notifyId));
    if (!state) return std::nullopt;
    const bool ended = state->state == channel::EngineRunState::Stopped || state->state == channel::EngineRunState::Gone;
    const auto lock = runtimeFolder / "engine" / (notifyId + ".lock");
    // A running state whose lock nobody holds means the engine died without writing "stopped", so
    // it reads as Gone.
    if (!ended && !EngineLock::isHeld(lock.string())) state->state = channel::EngineRunState::Gone;
    return state;
}

}  // namespace tolvar::monitor
