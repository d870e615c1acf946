#include "platform/inotify_events.h"

#include <unistd.h>

namespace tolvar {

void drainInotify(int fd, const std::function<void(const inotify_event&)>& take) {
    // Room for many events at a read; a whole event always fits (its name is at most NAME_MAX).
    alignas(inotify_event) char buffer[8192];
    ssize_t length = 0;
    while ((length = ::read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            take(*event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace tolvar
