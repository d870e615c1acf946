#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_error.h"
#include "platform/numbered_error.h"

namespace tolvar {
namespace {

constexpr const char* kSource = "AtomicFileWriter";

std::string fileBehindLink(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    const auto target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

mode_t modeFor(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

constexpr std::string_view kUniqueChars = "XXXXXX";  // what mkostemp replaces

std::string temporaryPrefixOf(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }

// Whether name is one mkostemp could have made from target's pattern.
bool isTemporaryName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kUniqueChars.size() || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size())) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether path still names the file open on fd.
bool stillNamed(const std::string& path, int fd) {
    struct stat named {}, opened {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && sameFile(named, opened);
}

}  // namespace

// A save holds its temporary file locked until it ends, so one that no one
// holds was left by a save killed before its end. Removes those of target's
// pattern, and only regular files.
void removeLeftoverTemporaries(const std::string& path) {
    const std::filesystem::path target(fileBehindLink(path));
    const std::string prefix = temporaryPrefixOf(target);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!isTemporaryName(it->path().filename().string(), prefix)) continue;
        const std::string leftover = it->path().string();
        const int fd = ::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            stillNamed(leftover, fd)) {
            ::unlink(leftover.c_str());
        }
        ::close(fd);
    }
}

AtomicFileWriter::AtomicFileWriter(const std::string& path, AtomicWriteOptions options)
    : path_(fileBehindLink(path)), options_(options) {
    if (path.empty()) throw NumberedError(error_number::PathNotFound, kSource, "Path not found: no file name given");
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throwFileError(path, EISDIR, kSource);
        // A device or a FIFO has no content of its own to keep: write into it.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) throwFileError(path, errno, kSource);
        return;
    }
    const std::filesystem::path target(path_);
    if (options_.soleWriter) {
        temporary_ = (target.parent_path() / ("." + target.filename().string() + ".tmp")).string();
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd_ < 0) {
            const int err = errno;
            temporary_.clear();
            throwFileError(path, err, kSource);
        }
        ::fchmod(fd_, exists ? st.st_mode & 07777 : modeFor(path_));
        return;
    }
    const std::string pattern =
        (target.parent_path() / (temporaryPrefixOf(target) + std::string(kUniqueChars))).string();
    // Locked at once and held to the end, so that the next save sees it is
    // not a leftover. Another save may have taken it for one in the moment
    // before the lock: then another name.
    for (int attempt = 1;; ++attempt) {
        temporary_ = pattern;
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            const int err = errno;
            temporary_.clear();
            throwFileError(path, err, kSource);
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            if (stillNamed(temporary_, fd_)) break;
        } else if (errno != EWOULDBLOCK) {
            break;  // a file system without locks: saved unguarded, and no save there removes leftovers
        }
        ::close(fd_);
        fd_ = -1;
        if (attempt == 3) {
            temporary_.clear();
            throwFileError(path, EBUSY, kSource);
        }
    }
    // The lock outlives the writing descriptor, which finish() closes before the rename.
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lockFd_ < 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        throwFileError(path, err, kSource);
    }
    ::fchmod(fd_, modeFor(path_));
    if (options_.sweepLeftovers) removeLeftoverTemporaries(path_);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !inPlace()) ::unlink(temporary_.c_str());
    if (lockFd_ >= 0) ::close(lockFd_);  // after the unlink: never an unlocked temporary of a live save
}

void AtomicFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwFileError(path_, errno, kSource);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void AtomicFileWriter::finish() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    // A device or FIFO takes the bytes as they come; many cannot be synced.
    if (!inPlace() && options_.durable && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throwFileError(path_, err, kSource);
    }
    if (::close(fd) != 0) throwFileError(path_, errno, kSource);
}

void AtomicFileWriter::commit() {
    finish();
    if (inPlace()) {
        committed_ = true;
        return;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) throwFileError(path_, errno, kSource);
    committed_ = true;
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
    if (!options_.durable) return;
    // Make the rename itself durable.
    const std::filesystem::path target(path_);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void replaceFileAtomically(const std::string& path, std::string_view bytes, AtomicWriteOptions options) {
    AtomicFileWriter writer(path, options);
    writer.write(bytes);
    writer.commit();
}

}  // namespace tolvar
