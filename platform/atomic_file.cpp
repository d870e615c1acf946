#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/numbered_error.h"

namespace tolvar {
namespace {

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The new file keeps the permissions of the one it replaces.
mode_t modeFor(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void throwFileError(const std::string& path, int errnoValue, const char* source) {
    long number = error_number::PathFileAccessError;
    const char* kind = "Path/File access error";
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        number = error_number::PathNotFound;
        kind = "Path not found";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        number = error_number::PermissionDenied;
        kind = "Permission denied";
        break;
    default:
        break;
    }
    throw NumberedError(number, source, std::string(kind) + ": " + path + " (" + std::strerror(errnoValue) + ")");
}

void replaceFileAtomically(const std::string& path, std::string_view bytes) {
    const std::filesystem::path target(path);
    const std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    std::string name = temp;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throwFileError(path, errno, "replaceFileAtomically");
    try {
        writeAll(fd, bytes);
        if (::fchmod(fd, modeFor(path)) != 0 || ::fsync(fd) != 0) throw errno;
        if (::close(fd) != 0) {
            const int err = errno;
            ::unlink(name.c_str());
            throwFileError(path, err, "replaceFileAtomically");
        }
    } catch (int err) {
        ::close(fd);
        ::unlink(name.c_str());
        throwFileError(path, err, "replaceFileAtomically");
    }
    if (::rename(name.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(name.c_str());
        throwFileError(path, err, "replaceFileAtomically");
    }
    // Make the rename itself durable.
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace tolvar
