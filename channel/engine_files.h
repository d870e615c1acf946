#pragma once
// The files an engine keeps of one application in <runtime>/engine/: the
// only place that spells their names.
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvar::channel {

// <runtime>/engine, shared by every engine of the machine.
std::filesystem::path engineFolder(const std::filesystem::path& runtimeFolder);

struct EngineFiles {
    // <ID>.json: the engine's status, what the readers on the machine read (an EngineStatus).
    std::filesystem::path status;
    // <ID>.state: the watcher's checkpoint, read by the engine's next start alone.
    std::filesystem::path checkpoint;
    // <ID>.lock: held for the engine's life (EngineLock).
    std::filesystem::path lock;
};

EngineFiles engineFiles(const std::filesystem::path& runtimeFolder, const std::string& notifyId);

// The application whose status file or lock a file of engineFolder named
// fileName is; empty for any other file.
std::string notifyIdOfStatusOrLock(std::string_view fileName);

}  // namespace tolvar::channel
