/*
 * Reads at most maxBytes from the end of a regular file and keeps its last count lines. endOf does
 * the bounded read and sets cut when bytes before its start were skipped. lastLinesOf then drops
 * the partial first line that such a cut leaves, strips LF or CR LF ends, may skip empty lines and
 * trims the oldest lines.
 */
#include "platform/file_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/unique_fd.h"

namespace tolvar {

namespace {

std::string endOf(const std::filesystem::path& file, std::size_t maxBytes, bool& cut) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    // A failed open, a failed fstat or anything but a regular file gives an empty string, so
    // lastLinesOf returns no lines.
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    const auto size = static_cast<std::size_t>(status.st_size);
    // A 100000-byte file with maxBytes 65536 is read from offset 34464, and cut is set; a file no
    // larger than maxBytes is read whole.
    const std::size_t start = size > maxBytes ? size - maxBytes : 0;
    cut = start > 0;
    std::string bytes(size - start, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
        // End of file or a read error stops the loop, and resize keeps only the bytes actually
        // read.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::vector<std::string> lastLinesOf(const std::filesystem::path& file, std::size_t count, std::size_t maxBytes,
                                     EmptyLines empty) {
    bool cut = false;
    const std::string bytes = endOf(file, maxBytes, cut);
    std::string_view text(bytes);
    if (cut) {
        const std::size_t end = text.find('\n');
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() && empty == EmptyLines::Skip) continue;
        lines.emplace_back(line);
    }
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

}  // namespace tolvar
