#pragma once
// One console per user: a lock file held for the life of the process.
#include <string>

namespace tolvar::console {

class SingleInstanceLock {
public:
    // $XDG_RUNTIME_DIR (else /tmp) / TolvarConsole-<user>.lock
    static std::string defaultPath();

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another process holds the lock; true, unlocked, when the
    // lock file cannot be opened at all.
    bool acquire(const std::string& path = defaultPath());

private:
    int fd_ = -1;
};

}  // namespace tolvar::console
