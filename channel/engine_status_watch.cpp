#include "channel/engine_status_watch.h"

#include <sys/inotify.h>

#include "channel/engine_files.h"
#include "platform/inotify_events.h"

namespace tolvar::channel {

namespace {

// An engine replaces its status file by a rename, and closes its lock file
// (opened for writing) when it ends, killed or not. Readers open both read
// only, so our own reads wake nothing.
constexpr std::uint32_t kEngineEvents = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM;

}  // namespace

EngineStatusWatch::EngineStatusWatch(std::filesystem::path runtimeFolder)
    : runtimeFolder_(std::move(runtimeFolder)), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    Changes ignored;
    watchFolders(ignored);
}

// Each folder of the way down is watched once it is there; until then the
// folder above it is, for its coming.
void EngineStatusWatch::watchFolders(Changes& changes) {
    if (inotify_.get() < 0) return;
    constexpr std::uint32_t kFolderComes = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
    if (runtimeWatch_ < 0) {
        runtimeWatch_ = ::inotify_add_watch(inotify_.get(), runtimeFolder_.c_str(), kFolderComes);
        if (runtimeWatch_ < 0 && parentWatch_ < 0)
            parentWatch_ = ::inotify_add_watch(inotify_.get(), runtimeFolder_.parent_path().c_str(), kFolderComes);
    }
    if (engineWatch_ < 0) {
        engineWatch_ = ::inotify_add_watch(inotify_.get(), engineFolder(runtimeFolder_).c_str(), kEngineEvents | IN_ONLYDIR);
        if (engineWatch_ >= 0) changes.all = true;  // files may have come before the watch
    }
}

EngineStatusWatch::Changes EngineStatusWatch::take() {
    Changes changes;
    if (inotify_.get() < 0) return changes;
    drainInotify(inotify_.get(), [&](const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            changes.all = true;
        } else if (event.wd == runtimeWatch_ && (event.mask & IN_IGNORED)) {
            runtimeWatch_ = -1;
        } else if (event.wd == engineWatch_) {
            if (event.mask & IN_IGNORED) {  // removed: watched again when it is back
                engineWatch_ = -1;
                changes.all = true;
            } else if (event.len > 0) {
                if (std::string id = notifyIdOfStatusOrLock(event.name); !id.empty()) changes.ids.insert(std::move(id));
            }
        }
    });
    watchFolders(changes);
    return changes;
}

}  // namespace tolvar::channel
