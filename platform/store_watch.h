#pragma once
// A registry store (HKLM.db) followed by the names of its files on an inotify
// descriptor, for whoever must notice its writes. The store's folder holds
// other databases that are written far more often (the incident history
// beside HKLM.db); a watch of the folder's modifications would wake the
// follower at each of their writes. So the folder is watched only for names
// that appear or are closed after writing, and the modifications are watched
// on the store and its write-ahead log alone, again whenever one of them is
// made anew (SQLite removes the log when its last connection closes).
#include <cstdint>
#include <string>
#include <sys/inotify.h>

namespace tolvar {

class StoreWatch {
public:
    // The folder's mask, added to what else the descriptor watches there.
    static constexpr std::uint32_t kFolderMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;

    // Adds the watches to inotifyFd; ok() tells whether they could be added.
    StoreWatch(int inotifyFd, const std::string& storePath);

    bool ok() const { return folderWatch_ >= 0; }
    int folderWatch() const { return folderWatch_; }
    // Whether event, read from that descriptor, tells of a change of the store.
    bool changed(const inotify_event& event);

private:
    void watchFiles();

    int inotify_;
    std::string folder_, name_;
    int folderWatch_ = -1;
    int storeWatch_ = -1, logWatch_ = -1;
};

}  // namespace tolvar
