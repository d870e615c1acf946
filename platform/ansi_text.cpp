#include "platform/ansi_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/codepage_pieces.h"
#include "platform/file_error.h"
#include "platform/line_ends.h"
#include "platform/numbered_error.h"
#include "platform/unique_fd.h"

namespace tolvar {
namespace {

constexpr const char* kSource = "ansi_text";

std::string readBytes(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError(path, errno, kSource);
    std::string bytes;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throwFileError(path, errno, kSource);
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The conversion's error, named after the file.
template <typename Read>
auto withPathInErrors(const std::string& path, Read read) {
    try {
        return read();
    } catch (const NumberedError& e) {
        if (e.source() != "codepage") throw;
        throw NumberedError(e.number(), kSource, e.description() + " of " + path);
    }
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string readAnsiFile(const std::string& path, OnInvalid onInvalid) {
    return withPathInErrors(path, [&] { return cp932ToUtf8(readBytes(path), onInvalid); });
}

std::size_t readAnsiFileInPieces(const std::string& path, const std::function<void(std::string_view)>& onPiece,
                                 OnInvalid onInvalid) {
    const std::string bytes = readBytes(path);
    withPathInErrors(path, [&] { forEachUtf8Piece(bytes, onInvalid, onPiece); });
    return bytes.size();
}

std::vector<std::string> readAnsiLines(const std::string& path, OnInvalid onInvalid) {
    std::vector<std::string> lines;
    forEachLine(readAnsiFile(path, onInvalid), LoneCr::IsText, [&](std::string_view line) { lines.emplace_back(line); });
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
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (fd.get() < 0) throwFileError(path, errno, kSource);
    appendCp932Line(fd.get(), utf8ToCp932(line), path, kSource);
}

void appendCp932Line(int fd, std::string_view cp932Line, const std::string& path, const char* source) {
    std::string bytes;
    bytes.reserve(cp932Line.size() + 2);
    bytes.append(cp932Line).append("\r\n");
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written != static_cast<ssize_t>(bytes.size())) throwFileError(path, written < 0 ? errno : EIO, source);
}

}  // namespace tolvar
