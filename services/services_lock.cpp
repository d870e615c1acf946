#include "services/services_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/ascii_case.h"
#include "services/service_manager.h"

namespace tolvar::services {

namespace {

// Every service locks one byte of a single lock file, at an offset taken from
// its folded name: no file per service to create or clean up, and two names
// that share a byte (one chance in 2^40) merely wait for each other.
long long offsetOf(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : asciiLower(name)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<long long>(hash & ((std::uint64_t{1} << 40) - 1));
}

// Open-file-description locks belong to this open of the file, not to the
// process: two managers in one process exclude each other too, and a forked
// child that still holds a copy of the descriptor does not keep the lock alive
// past the explicit unlock.
bool tryLock(int fd, long long offset, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

}  // namespace

ServiceLock::ServiceLock(const std::string& lockFile, std::string_view name) : offset_(offsetOf(name)) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(lockFile).parent_path(), ignored);
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw ServiceError(ServiceError::DatabaseLocked,
                           "cannot open the service lock file " + lockFile + ": " + std::strerror(errno));
    }
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!tryLock(fd_, offset_, F_WRLCK)) {
        int error = errno;
        if ((error != EAGAIN && error != EACCES) || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd_);
            std::string why = error == EAGAIN || error == EACCES
                                  ? "another operation on the service has not ended in time"
                                  : std::string("cannot lock ") + lockFile + ": " + std::strerror(error);
            throw ServiceError(ServiceError::DatabaseLocked, std::string(name) + ": " + why);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ServiceLock::~ServiceLock() {
    tryLock(fd_, offset_, F_UNLCK);
    ::close(fd_);
}

}  // namespace tolvar::services
