#include "viewer/core/log_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "platform/file_error.h"
#include "platform/unique_fd.h"

namespace tolvar::kelvo {
namespace {

constexpr const char* kSource = "Kelvo.ReadLogFile";
constexpr std::size_t kPiece = std::size_t{16} << 20;

std::string_view withoutOuterLineEnds(std::string_view text) {
    while (text.size() >= 2 && text[0] == '\r' && text[1] == '\n') text.remove_prefix(2);
    while (text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n') text.remove_suffix(2);
    return text;
}

}  // namespace

LogRecords LogRecords::fromBytes(std::string_view cp932) {
    LogRecords records;
    records.bytes_ = std::make_unique_for_overwrite<char[]>(cp932.size());
    std::copy(cp932.begin(), cp932.end(), records.bytes_.get());
    records.text_ = withoutOuterLineEnds({records.bytes_.get(), cp932.size()});
    records.index({});
    return records;
}

std::optional<LogRecords> LogRecords::readFile(const std::string& path, const KeepReading& keepReading) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwFileError(path, errno, kSource);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwFileError(path, errno, kSource);
    if (S_ISDIR(st.st_mode)) throwFileError(path, EISDIR, kSource);
    if (!S_ISREG(st.st_mode)) throwFileError(path, EINVAL, kSource);

    // The writer only appends: what was there when we looked is what we show.
    const auto size = static_cast<std::size_t>(st.st_size);
    LogRecords records;
    records.bytes_ = std::make_unique_for_overwrite<char[]>(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd.get(), records.bytes_.get() + got, std::min(kPiece, size - got));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileError(path, errno, kSource);
        }
        got += static_cast<std::size_t>(n);
        if (keepReading && !keepReading()) return std::nullopt;
    }
    records.text_ = withoutOuterLineEnds({records.bytes_.get(), got});
    if (!records.index(keepReading)) return std::nullopt;
    return records;
}

bool LogRecords::index(const KeepReading& keepReading) {
    starts_.clear();
    if (text_.empty()) return true;
    // Log lines run to about a hundred bytes; one reservation avoids most
    // regrowth of a large index.
    starts_.reserve(text_.size() / 64 + 2);
    starts_.push_back(0);
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* next = begin;
    const char* pieceEnd = begin + std::min(kPiece, text_.size());
    for (;;) {
        const char* lf = static_cast<const char*>(std::memchr(next, '\n', static_cast<std::size_t>(pieceEnd - next)));
        if (!lf) {
            if (pieceEnd == end) break;
            if (keepReading && !keepReading()) return false;
            next = pieceEnd;
            pieceEnd = begin + std::min(text_.size(), static_cast<std::size_t>(pieceEnd - begin) + kPiece);
            continue;
        }
        if (lf > begin && lf[-1] == '\r') starts_.push_back(static_cast<std::uint64_t>(lf + 1 - begin));
        next = lf + 1;
    }
    starts_.push_back(text_.size() + 2);
    return true;
}

std::string_view LogRecords::bytesOf(std::size_t index) const {
    const std::uint64_t start = starts_.at(index);
    return text_.substr(start, starts_[index + 1] - 2 - start);
}

std::string LogRecords::textOf(std::size_t index) const {
    return cp932ToUtf8(bytesOf(index), OnInvalid::Replace);
}

}  // namespace tolvar::kelvo
