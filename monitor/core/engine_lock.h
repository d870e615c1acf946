#pragma once
// Held for an engine's life, so that one application has one engine: a
// second one started by hand beside the service would take the same
// heartbeats and send every mail and restart twice.
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace tolvar::monitor {

class EngineLock {
public:
    // nullopt when another engine holds the lock of path; throws
    // std::system_error when the file cannot be made or opened.
    static std::optional<EngineLock> tryAcquire(const std::string& path);

private:
    explicit EngineLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // the lock goes with the descriptor, also when the process is killed
};

}  // namespace tolvar::monitor
