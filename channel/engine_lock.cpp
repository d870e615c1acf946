#include "channel/engine_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

namespace tolvar::channel {

std::optional<EngineLock> EngineLock::acquire(const std::string& path, std::chrono::milliseconds patience) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Readable by the group, so that a reader of the engine's state can look at the lock.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640));
    if (fd.get() < 0) throw std::system_error(errno, std::generic_category(), path);
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    // flock belongs to this open of the file: two engines in one process exclude each other too.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) throw std::system_error(errno, std::generic_category(), path);
        if (std::chrono::steady_clock::now() >= giveUp) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return EngineLock(std::move(fd));
}

bool EngineLock::isHeld(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return errno != ENOENT;
    while (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
        if (errno != EINTR) return errno == EWOULDBLOCK;
    }
    return false;  // the shared lock ends with the descriptor
}

}  // namespace tolvar::channel
