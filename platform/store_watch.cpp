#include "platform/store_watch.h"

#include <filesystem>
#include <string_view>

#include "platform/registry.h"

namespace tolvar {

namespace {

std::string folderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

StoreWatch::StoreWatch(int inotifyFd, const std::string& storePath)
    : inotify_(inotifyFd),
      folder_(folderOf(storePath)),
      name_(std::filesystem::path(storePath).filename().string()) {
    folderWatch_ = ::inotify_add_watch(inotify_, folder_.c_str(), kFolderMask | IN_MASK_ADD);
    watchFiles();
}

// A file that is not there yet is watched once its folder tells of it.
void StoreWatch::watchFiles() {
    storeWatch_ = ::inotify_add_watch(inotify_, (folder_ + "/" + name_).c_str(), IN_MODIFY | IN_MASK_ADD);
    logWatch_ = ::inotify_add_watch(inotify_, (folder_ + "/" + name_ + "-wal").c_str(), IN_MODIFY | IN_MASK_ADD);
}

bool StoreWatch::changed(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        watchFiles();
        return true;  // events were lost: a change is the safe guess
    }
    if (event.wd == folderWatch_ && event.len > 0) {
        const std::string_view name(event.name);
        const bool ours = name == name_ || (name.size() == name_.size() + 4 && name.starts_with(name_) && name.ends_with("-wal"));
        if (!ours) return false;
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) watchFiles();  // a new file: the old watch follows the old one
        return isStoreChange(name_, name, event.mask);
    }
    return (event.wd == storeWatch_ || event.wd == logWatch_) && (event.mask & IN_MODIFY);
}

}  // namespace tolvar
