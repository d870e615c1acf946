#pragma once
// Signals that a program's loop takes as readable descriptors rather than in
// handlers. They are blocked before the program starts any thread: threads
// inherit the mask, so none of them takes a signal meant for the loop.
#include <signal.h>

#include <initializer_list>

#include "platform/unique_fd.h"

namespace tolvar {

// Blocks the signals in the calling thread and in the threads it starts from
// now on; the set, for signalFdOf.
sigset_t blockedSignals(std::initializer_list<int> signals);

// A descriptor (close-on-exec, plus flags such as SFD_NONBLOCK) that is
// readable while one of the blocked signals is pending.
UniqueFd signalFdOf(const sigset_t& signals, int flags = 0);

// What a daemon's main does first: SIGTERM and SIGINT, blocked, as a
// descriptor that says "stop", and SIGPIPE ignored, so a peer that went away
// fails a write instead of ending the daemon.
UniqueFd daemonStopSignals();

}  // namespace tolvar
