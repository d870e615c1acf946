#include "mail/core/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/unique_fd.h"

namespace tolvar::mail {

namespace {

// What a file that is not a regular one is, as a problem names it.
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

std::optional<std::string> readPasswordFile(const std::string& path, std::string& problem, PasswordFileAccess access) {
    const auto cannotRead = [&](int error) {
        problem = "cannot read the password file " + path + ": " + std::strerror(error);
        return std::nullopt;
    };
    const auto notRegular = [&](mode_t mode) {
        problem = "the password file " + path + " is " + kindOf(mode) + "; it must be a regular file";
        return std::nullopt;
    };
    // A service's open of a FIFO without a writer returns at once; a person's waits for the writer, as asked.
    const int nonBlocking = access == PasswordFileAccess::OwnerOnly ? O_NONBLOCK : 0;
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | nonBlocking));
    if (file.get() < 0) {
        const int error = errno;
        // A socket cannot be opened at all (ENXIO): named, rather than as "no such device".
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) return notRegular(status.st_mode);
        return cannotRead(error);
    }
    if (access == PasswordFileAccess::OwnerOnly) {
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) return cannotRead(errno);
        if (!S_ISREG(status.st_mode)) return notRegular(status.st_mode);
        if (status.st_mode & 077) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
            problem = "the password file " + path + " may be read by others (mode " + mode + "); it must be 0600 or 0400";
            return std::nullopt;
        }
    }
    // Room for the longest password and its CR LF.
    const std::size_t limit = kMaxPasswordBytes + 2;
    std::string bytes;
    std::size_t end = std::string::npos;
    while (end == std::string::npos && bytes.size() < limit) {
        char piece[4096];
        const ssize_t n = ::read(file.get(), piece, std::min(sizeof piece, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cannotRead(errno);
        if (n == 0) break;
        bytes.append(piece, static_cast<std::size_t>(n));
        end = bytes.find('\n');
    }
    if (end != std::string::npos) bytes.resize(end);
    while (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    if (bytes.size() > kMaxPasswordBytes) {
        problem = "the first line of the password file " + path + " is longer than " +
                  std::to_string(kMaxPasswordBytes) + " bytes";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace tolvar::mail
