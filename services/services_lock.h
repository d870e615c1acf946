#pragma once
// Serialises the operations on one service (create, start, stop, pause,
// continue, delete) across threads and processes, so that a check of the
// service's state and the act that follows it cannot interleave with another.
#include <chrono>
#include <string>
#include <string_view>

namespace tolvar::services {

class ServiceLock {
public:
    // How long an operation waits for another on the same service before it
    // gives up with ServiceError::DatabaseLocked.
    static constexpr std::chrono::milliseconds kWait{10000};

    // Locks the service `name` (case folded) in the lock file `lockFile`.
    ServiceLock(const std::string& lockFile, std::string_view name);
    ~ServiceLock();
    ServiceLock(const ServiceLock&) = delete;
    ServiceLock& operator=(const ServiceLock&) = delete;

private:
    int fd_ = -1;
    long long offset_ = 0;
};

}  // namespace tolvar::services
