/*
 * Reads code page 932 files as UTF-8 and writes UTF-8 back as code page 932 with CR LF line ends.
 * Reading goes through readUpTo and converts with cp932ToUtf8 inside withPathInErrors, so that
 * conversion errors name the file. For large files, readAnsiFileInPieces converts on a second
 * thread and passes the prepared pieces to the caller through a bounded HandOver. Whole writes go
 * through replaceFileAtomically, and appends use one write on an O_APPEND descriptor.
 */
#include "platform/ansi_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/hand_over.h"
#include "platform/file_error.h"
#include "platform/line_ends.h"
#include "platform/numbered_error.h"
#include "platform/unique_fd.h"

namespace tolvar {
namespace {

constexpr const char* kSource = "ansi_text";

// 256 KiB. convertInPieces asks for exactly this much, so a shorter read means the end of the
// file.
constexpr std::size_t kPiece = std::size_t{256} << 10;  // read and converted at a time

UniqueFd openForReading(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError(path, errno, kSource);
    return fd;
}

// Up to count bytes, fewer only at the end of the file.
std::size_t readUpTo(int fd, char* into, std::size_t count, const std::string& path) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::read(fd, into + got, count - got);
        if (read == 0) break;
        if (read < 0) {
            if (errno == EINTR) continue;
            throwFileError(path, errno, kSource);
        }
        got += static_cast<std::size_t>(read);
    }
    return got;
}

std::string readAll(int fd, const std::string& path) {
    std::string bytes;
    struct stat st {};
    // The size only presizes the string. Reading goes on until readUpTo returns 0, so a failed
    // fstat or a file that grows still reads to its end.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    while (const std::size_t got = readUpTo(fd, buffer, sizeof buffer, path)) bytes.append(buffer, got);
    return bytes;
}

// The conversion's error, named after the file.
template <typename Convert>
auto withPathInErrors(const std::string& path, Convert convert) {
    try {
        return convert();
    } catch (const NumberedError& e) {
        // Errors from elsewhere, such as readUpTo's file errors, pass unchanged. Only the
        // converter's own errors get this source and the path.
        if (e.source() != "codepage") throw;
        throw NumberedError(e.number(), kSource, e.description() + " of " + path);
    }
}

// Reads the file to its end in pieces that end at line ends (LF is never the
// second byte of a character), converts each and hands it on until handOn
// refuses; returns the bytes read.
template <typename HandOn>
std::size_t convertInPieces(int fd, const std::string& path, OnInvalid onInvalid, HandOn handOn) {
    std::string bytes;       // a line begun in the last read, then the next read
    std::size_t offset = 0;  // of bytes in the file
    for (;;) {
        const std::size_t kept = bytes.size();
        bytes.resize(kept + kPiece);
        const std::size_t got = readUpTo(fd, bytes.data() + kept, kPiece, path);
        bytes.resize(kept + got);
        const bool atEnd = got < kPiece;
        // Only the new bytes may hold a line end: the kept ones have none.
        const auto* lineEnd = static_cast<const char*>(::memrchr(bytes.data() + kept, '\n', got));
        // Example: with nothing kept, a full read whose last LF is at index 262100 gives a cut of
        // 262101, and the 43 bytes after it stay for the next round. With no LF and not at the
        // end, the cut is 0 and the next read is appended, so a long line grows until its LF
        // arrives.
        const std::size_t cut = atEnd ? bytes.size() : lineEnd ? static_cast<std::size_t>(lineEnd - bytes.data()) + 1 : 0;
        if (cut > 0) {
            std::string utf8 = withPathInErrors(
                path, [&] { return cp932ToUtf8(std::string_view(bytes).substr(0, cut), onInvalid, offset); });
            // A refused piece is not counted: the result is the bytes of the pieces accepted
            // before it.
            if (!handOn(std::move(utf8))) return offset;
            bytes.erase(0, cut);
            offset += cut;
        }
        if (atEnd) return offset;
    }
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat st {};
    // stat follows a symbolic link, so a link to a regular file counts; any stat failure gives
    // false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string readAnsiFile(const std::string& path, OnInvalid onInvalid) {
    const UniqueFd fd = openForReading(path);
    return withPathInErrors(path, [&] { return cp932ToUtf8(readAll(fd.get(), path), onInvalid); });
}

std::size_t readAnsiFileInPieces(const std::string& path, const std::function<PreparedPiece(std::string utf8)>& prepare,
                                 OnInvalid onInvalid) {
    const UniqueFd fd = openForReading(path);
    struct stat st {};
    // Below kConvertAlongFrom, or when fstat fails, the whole file is converted and its one piece
    // is prepared and run on this thread. An empty file never calls prepare.
    if (::fstat(fd.get(), &st) != 0 || st.st_size < static_cast<off_t>(kConvertAlongFrom)) {
        const std::string bytes = readAll(fd.get(), path);
        if (!bytes.empty()) prepare(withPathInErrors(path, [&] { return cp932ToUtf8(bytes, onInvalid); }))();
        return bytes.size();
    }
    HandOver<PreparedPiece> pieces(kPiecesAhead);
    std::size_t size = 0;
    // Only the reader writes size, and it is read after join. Exceptions are handed to pieces
    // instead of escaping, since one leaving a jthread's function would call std::terminate.
    std::jthread reader([&] {
        try {
            size = convertInPieces(fd.get(), path, onInvalid,
                                   [&](std::string piece) { return pieces.put(prepare(std::move(piece))); });
            pieces.finish();
        } catch (...) {
            pieces.finish(std::current_exception());
        }
    });
    try {
        while (const auto piece = pieces.take()) (*piece)();
    } catch (...) {
        // If running a piece throws, pieces is stopped before the exception leaves, because
        // unwinding destroys reader and the jthread's destructor joins it.
        pieces.stop();
        throw;
    }
    reader.join();
    return size;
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
    // Every line, the last included, gets CR LF, so an empty vector writes an empty file.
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
    // A short write sets no errno of its own, so it is reported as EIO.
    if (written != static_cast<ssize_t>(bytes.size())) throwFileError(path, written < 0 ? errno : EIO, source);
}

}  // namespace tolvar
