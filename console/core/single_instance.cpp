/*
 * Keeps one console per user by holding an exclusive, non-blocking flock on a lock file. pathFor
 * makes sure the user's store exists before naming the file, then acquire opens and locks it. The
 * descriptor stays open in the object, so the lock lasts until destruction closes it.
 */
#include "console/core/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tolvar::console {

std::string SingleInstanceLock::pathFor(const Places& places) {
    std::error_code error;
    if (std::filesystem::create_directories(places.userStore, error))
        std::filesystem::permissions(places.userStore, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    return (places.userStore / "TolvarConsole.lock").string();
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) close(fd_);
}

bool SingleInstanceLock::acquire(const std::string& path) {
    // A second call on an object that already holds the lock succeeds without opening the file
    // again.
    if (fd_ >= 0) return true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A lock file that cannot be opened (a read-only home) must not keep the
    // console from starting.
    if (fd < 0) return true;
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the descriptor that
    // failed is closed so it does not leak.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

}  // namespace tolvar::console
