#pragma once
// Tells which engines of this machine may have said something new, from the
// run-time folder's engine/ (inotify), so that their readers (the console,
// tolvar-web) read their status files when they change instead of asking again
// and again. The folders
// appear with the first engine; until then the folder above is watched for them.
#include <filesystem>
#include <set>
#include <string>

#include "platform/unique_fd.h"

namespace tolvar::channel {

class EngineStatusWatch {
public:
    struct Changes {
        bool all = false;           // the folder (re)appeared or events were lost: read every engine
        std::set<std::string> ids;  // notification identifiers whose status file or lock changed
        bool empty() const { return !all && ids.empty(); }
    };

    explicit EngineStatusWatch(std::filesystem::path runtimeFolder);

    // To wait on for reading; -1 when inotify cannot be had (nothing is then followed).
    int fd() const { return inotify_.get(); }
    // What happened since the last call; never blocks.
    Changes take();

private:
    void watchFolders(Changes& changes);

    std::filesystem::path runtimeFolder_;
    UniqueFd inotify_;
    int parentWatch_ = -1;  // while the run-time folder is not there
    int runtimeWatch_ = -1;
    int engineWatch_ = -1;
};

}  // namespace tolvar::channel
