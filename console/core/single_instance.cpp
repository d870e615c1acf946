#include "console/core/single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace tolvar::console {

std::string SingleInstanceLock::defaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? runtime : "/tmp";
    std::string user;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) {
        user = entry->pw_name;
    } else {
        user = std::to_string(getuid());
    }
    return folder + "/TolvarConsole-" + user + ".lock";
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) close(fd_);
}

bool SingleInstanceLock::acquire(const std::string& path) {
    if (fd_ >= 0) return true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A lock file that cannot be opened (another user's in a shared /tmp) must
    // not keep the console from starting.
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

}  // namespace tolvar::console
