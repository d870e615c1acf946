#include "viewer/core/log_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_error.h"
#include "platform/numbered_error.h"
#include "platform/unique_fd.h"

namespace tolvar::kelvo {
namespace {

constexpr const char* kSource = "Kelvo.ReadLogFile";

}  // namespace

// The bytes the lines are read from.
class LogRecords::Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Fills out from offset; fewer bytes only where the bytes end. Raises
    // NumberedError when they cannot be read.
    virtual std::size_t readAt(std::uint64_t offset, char* out, std::size_t count) const = 0;
};

namespace {

class MemorySource final : public LogRecords::Source {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, char* out, std::size_t count) const override {
        if (offset >= bytes_.size()) return 0;
        return bytes_.copy(out, count, static_cast<std::size_t>(offset));
    }

private:
    std::string bytes_;
};

class FileSource final : public LogRecords::Source {
public:
    // The writer only appends: what was there when we looked is what we show.
    explicit FileSource(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_.get() < 0) throwFileError(path, errno, kSource);
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) throwFileError(path, errno, kSource);
        if (S_ISDIR(st.st_mode)) throwFileError(path, EISDIR, kSource);
        if (!S_ISREG(st.st_mode)) throwFileError(path, EINVAL, kSource);
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, char* out, std::size_t count) const override {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::pread(fd_.get(), out + got, count - got, static_cast<off_t>(offset + got));
            if (n == 0) break;  // the file was cut short since we looked
            if (n < 0) {
                if (errno == EINTR) continue;
                throwFileError(path_, errno, kSource);
            }
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

private:
    std::string path_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;
};

}  // namespace

LogRecords::LogRecords() = default;
LogRecords::~LogRecords() = default;
LogRecords::LogRecords(LogRecords&&) noexcept = default;
LogRecords& LogRecords::operator=(LogRecords&&) noexcept = default;

LogRecords LogRecords::fromBytes(std::string_view cp932, std::size_t pieceBytes) {
    LogRecords records;
    records.source_ = std::make_unique<MemorySource>(cp932);
    records.pieceBytes_ = std::max<std::size_t>(pieceBytes, 1);
    records.index({});
    return records;
}

std::optional<LogRecords> LogRecords::readFile(const std::string& path, const KeepReading& keepReading) {
    LogRecords records;
    records.source_ = std::make_unique<FileSource>(path);
    if (!records.index(keepReading)) return std::nullopt;
    return records;
}

bool LogRecords::index(const KeepReading& keepReading) {
    std::uint64_t size = source_->size();
    const auto buffer = std::make_unique_for_overwrite<char[]>(std::min<std::uint64_t>(pieceBytes_, size));

    // CR LF pairs at the beginning are skipped byte by byte; then the scan
    // looks for LFs and counts those after a CR as line ends.
    bool leading = true;
    bool crBefore = false;  // the byte before the piece is a CR of the text
    // The latest run of adjacent line ends (CR positions first, first + 2,
    // ...) waits to be indexed: when it ends the file, it is dropped.
    std::uint64_t runFirst = 0;
    std::uint64_t runCount = 0;
    auto indexRun = [&] {
        for (std::uint64_t k = 0; k < runCount; ++k) lines_.append(runFirst + 2 * k + 2);
        runCount = 0;
    };

    for (std::uint64_t offset = 0; offset < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes_, size - offset));
        const std::size_t got = source_->readAt(offset, buffer.get(), want);
        if (got < want) size = offset + got;
        const char* const piece = buffer.get();
        std::size_t i = 0;
        if (leading) {
            while (i < got && piece[i] == ((offset + i) % 2 == 0 ? '\r' : '\n')) ++i;
            if (i < got) {
                leading = false;
                // A CR not followed by LF is the text's first byte.
                crBefore = (offset + i) % 2 == 1;
                lines_.append(offset + i - (crBefore ? 1 : 0));
            }
        }
        if (!leading) {
            for (std::size_t from = i; from < got;) {
                const auto* lf = static_cast<const char*>(std::memchr(piece + from, '\n', got - from));
                if (!lf) break;
                const auto at = static_cast<std::size_t>(lf - piece);
                if (at > i ? piece[at - 1] == '\r' : crBefore) {
                    const std::uint64_t end = offset + at - 1;
                    if (runCount == 0 || end != runFirst + 2 * runCount) {
                        indexRun();
                        runFirst = end;
                    }
                    ++runCount;
                }
                from = at + 1;
            }
            if (i < got) crBefore = piece[got - 1] == '\r';
        }
        offset += got;
        if (keepReading && !keepReading()) return false;
        if (got < want) break;
    }

    if (leading) {
        // Only CR LF pairs, perhaps with one CR after them.
        if (size % 2 == 0) return true;
        lines_.append(size - 1);
    }
    std::uint64_t textEnd = size;
    if (runCount > 0 && runFirst + 2 * runCount == size)
        textEnd = runFirst;
    else
        indexRun();
    lines_.append(textEnd + 2);
    lines_.shrinkToFit();
    return true;
}

LogCells LogRecords::cellsOf(std::size_t index) const {
    const std::uint64_t start = lines_.at(index);
    const std::uint64_t end = lines_.at(index + 1) - 2;
    LogFieldSplitter splitter;
    const auto pieceSize = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes_, end - start));
    const auto piece = std::make_unique_for_overwrite<char[]>(pieceSize);
    try {
        for (std::uint64_t offset = start; offset < end && !splitter.complete();) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, end - offset));
            const std::size_t got = source_->readAt(offset, piece.get(), want);
            splitter.feed({piece.get(), got});
            if (got < want) break;
            offset += got;
        }
    } catch (const NumberedError&) {
        // The row shows what was read before the failure.
    }
    return splitter.finish();
}

}  // namespace tolvar::kelvo
