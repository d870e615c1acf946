#include "platform/ansi_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/numbered_error.h"

namespace tolvar {
namespace {

constexpr const char* kSource = "ansi_text";

std::string readBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwFileError(path, errno, kSource);
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throwFileError(path, err, kSource);
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string readAnsiFile(const std::string& path, OnInvalid onInvalid) {
    try {
        return cp932ToUtf8(readBytes(path), onInvalid);
    } catch (const NumberedError& e) {
        if (e.source() != "codepage") throw;
        throw NumberedError(e.number(), kSource, e.description() + " of " + path);
    }
}

void forEachLine(std::string_view text, const std::function<void(std::string_view)>& onLine) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        onLine(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
}

std::vector<std::string> readAnsiLines(const std::string& path, OnInvalid onInvalid) {
    std::vector<std::string> lines;
    forEachLine(readAnsiFile(path, onInvalid), [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

void writeAnsiLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    writeAnsiText(path, text);
}

void writeAnsiText(const std::string& path, std::string_view text) {
    replaceFileAtomically(path, utf8ToCp932(text));
}

void appendAnsiLine(const std::string& path, std::string_view line) {
    const std::string bytes = utf8ToCp932(line) + "\r\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) throwFileError(path, errno, kSource);
    // One write, so that lines appended by several processes do not interleave.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const int err = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(bytes.size())) throwFileError(path, written < 0 ? err : EIO, kSource);
}

}  // namespace tolvar
