#pragma once
// One console per user: a lock file held for the life of the process.
#include <string>

#include "platform/places.h"

namespace tolvar::console {

class SingleInstanceLock {
public:
    // TolvarConsole.lock in the account's own store, a folder nobody else may
    // write in (made mode 0700 when missing): a lock in a shared folder would
    // let another account keep this one's console from starting.
    static std::string pathFor(const Places& places);

    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another process holds the lock; true, unlocked, when the
    // lock file cannot be opened at all.
    bool acquire(const std::string& path);

private:
    int fd_ = -1;
};

}  // namespace tolvar::console
