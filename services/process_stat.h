#pragma once

// What /proc tells of a process, and the clock the keepers' records use.
// Async-signal-safe: the keeper calls these after the fork.

#include <sys/types.h>

#include <optional>

namespace tolvar::services {

// Field `index` (1-based, as proc(5) counts, 3 or later) of /proc/<pid>/stat; 0 when unreadable.
unsigned long long statField(pid_t pid, int index);

// The state letter of the process recorded with its start time, as long as
// it lives and is ours; nullopt otherwise. parent, when asked for, gets its parent.
std::optional<char> liveState(pid_t pid, unsigned long long startTime, pid_t* parent = nullptr);

bool isLive(pid_t pid, unsigned long long startTime);

// Milliseconds on the system-wide monotonic clock, comparable between processes.
unsigned long long monotonicMs();

}  // namespace tolvar::services
