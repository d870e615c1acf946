#include "platform/atomic_file.h"

#include <fcntl.h>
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

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(fileBehindLink(path)) {
    if (path.empty()) throw NumberedError(error_number::PathNotFound, kSource, "Path not found: no file name given");
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throwFileError(path, EISDIR, kSource);
        // A device or a FIFO has no content of its own to keep: write into it.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) throwFileError(path, errno, kSource);
        return;
    }
    const std::filesystem::path target(path_);
    temporary_ = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        temporary_.clear();
        throwFileError(path, errno, kSource);
    }
    ::fchmod(fd_, modeFor(path_));
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !inPlace()) ::unlink(temporary_.c_str());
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
    if (!inPlace() && ::fsync(fd) != 0) {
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
    // Make the rename itself durable.
    const std::filesystem::path target(path_);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void replaceFileAtomically(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}

}  // namespace tolvar
