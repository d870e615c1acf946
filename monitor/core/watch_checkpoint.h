#pragma once
// The watcher's checkpoint: its state kept across restarts of the engine,
// so that a hang is reported once even when the engine is killed and started
// again. Times are of the steady clock, which counts from boot; a checkpoint
// from an earlier boot is not used.
#include <optional>
#include <string>
#include <string_view>

#include "monitor/core/watcher.h"

namespace tolvar::monitor {

class WatchCheckpoint {
public:
    // bootId: anything that tells this boot from others (tests pass their own).
    WatchCheckpoint(std::string path, std::string bootId);

    // nullopt when there is none, it is of another boot, or it cannot be read.
    std::optional<WatchState> load() const;
    // Replaces the file atomically; throws NumberedError when it cannot.
    // Durable: flushed to the disk before the rename (before a change of
    // phase, whose effects must never be repeated). Only the engine that
    // holds the application's lock saves it, so its saves share one
    // temporary file and never list the folder the engines share.
    void save(const WatchState& state, bool durable = true) const;

    const std::string& path() const { return path_; }

    // /proc/sys/kernel/random/boot_id.
    static std::string currentBootId();

private:
    std::string path_;
    std::string bootId_;
};

// The state in the text of a checkpoint; nullopt when it is of another boot
// or any value is missing or out of range.
std::optional<WatchState> parseCheckpoint(std::string_view text, const std::string& bootId);

}  // namespace tolvar::monitor
