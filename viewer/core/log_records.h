#pragma once
// The lines of one log file. The file is not held in memory: one pass builds
// a compact index of where its lines start (see LineIndex), and a line is
// read from the file and split into cells only when it is shown. A large file
// costs a byte or two a line; any line is reached in constant time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/core/line_index.h"
#include "viewer/core/log_fields.h"

namespace tolvar::kelvo {

class LogRecords {
public:
    // Asked between pieces of a long read; returning false abandons it.
    using KeepReading = std::function<bool()>;
    static constexpr std::size_t kReadPiece = std::size_t{1} << 20;

    LogRecords();
    ~LogRecords();
    LogRecords(LogRecords&&) noexcept;
    LogRecords& operator=(LogRecords&&) noexcept;

    // Lines are ended by CR LF only (a lone CR or LF stays in its line); CR LF
    // pairs at the very beginning and end are ignored. The bytes are copied;
    // a smaller piece size only serves to test the joins between pieces.
    static LogRecords fromBytes(std::string_view cp932, std::size_t pieceBytes = kReadPiece);

    // Indexes the file as it is now (a writer may append later) and keeps it
    // open to read the lines that are shown. Raises NumberedError when it
    // cannot be read (a folder, say); gives nothing when keepReading said stop.
    static std::optional<LogRecords> readFile(const std::string& path, const KeepReading& keepReading = {});

    std::size_t size() const { return lines_.size() == 0 ? 0 : lines_.size() - 1; }
    std::int64_t lastIndex() const { return static_cast<std::int64_t>(size()) - 1; }

    // The cells of a line (index < size()). A read that fails midway keeps
    // what was read before it.
    LogCells cellsOf(std::size_t index) const;

    std::size_t indexBytes() const { return lines_.heapBytes(); }

    class Source;

private:
    bool index(const KeepReading& keepReading);  // false when abandoned

    std::unique_ptr<const Source> source_;
    std::size_t pieceBytes_ = kReadPiece;
    LineIndex lines_;  // line starts, then the end of the last line + 2
};

}  // namespace tolvar::kelvo
