#pragma once
// The lines of one log file. The file's bytes are kept once, in code page
// 932, with an index of line starts built in one pass; a line is converted to
// UTF-8 only when it is asked for, so a large file costs little more than its
// size and any line is reached in constant time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::kelvo {

class LogRecords {
public:
    // Asked between pieces of a long read; returning false abandons it.
    using KeepReading = std::function<bool()>;

    LogRecords() = default;

    // Lines are ended by CR LF only (a lone CR or LF stays in its line); CR LF
    // pairs at the very beginning and end are ignored.
    static LogRecords fromBytes(std::string_view cp932);

    // Reads the whole file. Raises NumberedError when it cannot be read (a
    // folder, say); gives nothing when keepReading said stop.
    static std::optional<LogRecords> readFile(const std::string& path, const KeepReading& keepReading = {});

    std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    std::int64_t lastIndex() const { return static_cast<std::int64_t>(size()) - 1; }

    std::string_view bytesOf(std::size_t index) const;
    std::string textOf(std::size_t index) const;  // UTF-8; bad bytes become U+FFFD

private:
    bool index(const KeepReading& keepReading);  // false when abandoned

    std::unique_ptr<char[]> bytes_;
    std::string_view text_;               // bytes_ without the CR LF pairs at both ends
    std::vector<std::uint64_t> starts_;   // line starts into text_, then text_.size() + 2
};

}  // namespace tolvar::kelvo
