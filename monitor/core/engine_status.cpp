#include "monitor/core/engine_status.h"

#include <fstream>

#include "monitor/core/engine_lock.h"

namespace tolvar::monitor {

namespace {

// Far beyond what an engine writes: a file grown past it is not one of its own.
constexpr std::streamsize kLargest = 64 * 1024;

std::filesystem::path engineFile(const std::filesystem::path& runtimeFolder, const std::string& notifyId,
                                 const char* extension) {
    return runtimeFolder / "engine" / (notifyId + extension);
}

}  // namespace

std::filesystem::path engineStatusPath(const std::filesystem::path& runtimeFolder, const std::string& notifyId) {
    return engineFile(runtimeFolder, notifyId, ".json");
}

std::optional<channel::EngineState> readEngineStatus(const std::filesystem::path& runtimeFolder,
                                                     const std::string& notifyId) {
    std::ifstream in(engineStatusPath(runtimeFolder, notifyId), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kLargest + 1, '\0');
    in.read(text.data(), kLargest + 1);
    if (in.gcount() > kLargest) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto state = channel::parseEngineStateJson(text);
    if (!state) return std::nullopt;
    const bool ended = state->state == channel::EngineRunState::Stopped || state->state == channel::EngineRunState::Gone;
    if (!ended && !EngineLock::isHeld(engineFile(runtimeFolder, notifyId, ".lock").string()))
        state->state = channel::EngineRunState::Gone;
    return state;
}

}  // namespace tolvar::monitor
