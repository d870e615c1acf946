#pragma once
// Held for an engine's life, so that one application has one engine: a
// second one started by hand beside the service would take the same
// heartbeats and send every mail and restart twice.
#include <chrono>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace tolvar::channel {

class EngineLock {
public:
    // A killed engine reads as stopped once its first thread is gone, and
    // lets go of the lock only when its last one is: an engine started right
    // after waits this long for the lock before it takes it as held.
    static constexpr std::chrono::milliseconds kPatience{1500};

    // nullopt when another engine holds the lock of path for longer than
    // patience; throws std::system_error when the file cannot be made or opened.
    static std::optional<EngineLock> acquire(const std::string& path,
                                             std::chrono::milliseconds patience = kPatience);
    // Whether an engine holds the lock of path now, for readers of its state.
    // Takes it for no longer than the look, and never makes the file: false
    // when there is none; true when it cannot be opened (nothing then says
    // the engine is gone).
    static bool isHeld(const std::string& path);

private:
    explicit EngineLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;  // the lock goes with the descriptor, also when the process is killed
};

}  // namespace tolvar::channel
