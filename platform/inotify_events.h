#pragma once
// The events waiting on an inotify descriptor, for the loops that follow
// folders (settings, registry stores, status files).
#include <sys/inotify.h>

#include <functional>

namespace tolvar {

// Hands every event that waits on the non-blocking inotify descriptor fd to
// take, in order, and returns when none waits.
void drainInotify(int fd, const std::function<void(const inotify_event&)>& take);

}  // namespace tolvar
