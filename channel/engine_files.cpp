/*
 * Builds the paths of one application's status, checkpoint and lock files in the shared engine
 * folder from a single set of extensions, and maps a status or lock file name back to its
 * identifier.
 */
#include "channel/engine_files.h"

namespace tolvar::channel {

namespace {
constexpr std::string_view kStatus = ".json", kCheckpoint = ".state", kLock = ".lock";
}  // namespace

std::filesystem::path engineFolder(const std::filesystem::path& runtimeFolder) { return runtimeFolder / "engine"; }

// For runtime folder R and identifier "app": R/engine/app.json, R/engine/app.state and
// R/engine/app.lock.
EngineFiles engineFiles(const std::filesystem::path& runtimeFolder, const std::string& notifyId) {
    const auto folder = engineFolder(runtimeFolder);
    return {folder / (notifyId + std::string(kStatus)), folder / (notifyId + std::string(kCheckpoint)),
            folder / (notifyId + std::string(kLock))};
}

std::string notifyIdOfStatusOrLock(std::string_view fileName) {
    // A checkpoint (".state") gives empty, as does a bare ".json" or ".lock", since the name must
    // be longer than its extension: "app.lock" gives "app".
    for (const std::string_view extension : {kStatus, kLock}) {
        if (fileName.size() > extension.size() && fileName.ends_with(extension))
            return std::string(fileName.substr(0, fileName.size() - extension.size()));
    }
    return {};
}

}  // namespace tolvar::channel
