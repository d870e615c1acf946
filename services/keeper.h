#pragma once

// The keeper: the process that runs one service for as long as it is to run.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process_child.h"

namespace tolvar::services {

// What a keeper tells about the program it runs once it has started it
// again: the pid in the registry is then no longer the one that lives. Kept
// in services/keeper-<pid>.state, written whole by a rename; the keeper's
// start time tells it from a file left by an earlier holder of the pid.
struct KeeperRecord {
    unsigned long long keeperStartTime = 0;
    unsigned long long serviceStartTime = 0;
    unsigned long long restartAtMs = 0;  // monotonic; while waiting
    std::int32_t servicePid = 0;         // 0 while waiting to start it again
    std::int32_t unused = 0;             // keeps the layout free of padding
};

// The record's file name in the services folder, and back: the keeper's pid
// in a file name, 0 for a name that is no record's.
std::string keeperRecordName(pid_t keeper);
pid_t keeperOfRecord(std::string_view name);

// What the keeper is given, prepared before the fork.
struct KeeperSetup {
    const detail::ChildImage* image = nullptr;
    const detail::ChildImage* gaveUp = nullptr;  // run when it gives up; may be null
    const char* name = nullptr;    // the service's
    const char* folder = nullptr;  // where its record goes
    char** environment = nullptr;  // a copy: the title may take the place of the inherited one
    std::uint32_t stopTimeoutMs = 0;
    std::uint32_t restartDelayMs = 0;
};

// The keeper of one service: runs in a forked process and makes only
// async-signal-safe calls. It reaps the service, turns SIGTERM into the stop
// sequence, clears what the service left in its process group, and starts
// again a service that ended unasked. It sleeps until a signal comes or a
// deadline of its own falls due (the settle time, the kill after a stop's
// time-out, the next start), never on a tick. While the service is young it
// holds settleFd: it writes the wait status there if the service ends within
// kStartSettleMs, and closes it empty when the service outlives that.
// It first writes its own pid and the service's to idFd; the service's
// descriptors 0-2 are devNull and logFd, and reportFd is passed on to it.
[[noreturn]] void runKeeper(const KeeperSetup& setup, int logFd, int devNull, int idFd, int reportFd, int settleFd);

}  // namespace tolvar::services
