#pragma once
// One log line as the viewer's four columns show it: date and time, object
// ID, session ID and content, with the marker flag as a picture beside the
// content.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::kelvo {

inline constexpr std::size_t kMaxFields = 5;
inline constexpr int kColumnCount = 4;
// A cell shows at most this many characters of its field, then kCutMark: a
// line of many megabytes costs its bytes to scan, never its bytes to show.
inline constexpr std::size_t kMaxShownCharacters = 4096;
inline constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // …

struct LogCells {
    // A column whose field the line lacks holds nothing.
    std::array<std::optional<std::string>, kColumnCount> text;  // UTF-8
    bool marked = false;  // the fourth field is exactly "1"
};

// Splits a code page 932 line, handed over in pieces, at TABs into at most
// five fields; TABs after the fourth stay in the fifth. An empty line has no
// fields. A TAB that is the second byte of a two-byte character separates
// nothing, so a stray lead byte cannot shift the columns of its line.
class LogFieldSplitter {
public:
    void feed(std::string_view cp932);
    // True once further bytes can change nothing: the fifth field was cut.
    bool complete() const { return cut_[kMaxFields - 1]; }
    LogCells finish() const;

private:
    std::array<std::string, kMaxFields> kept_;  // the shown start of each field
    std::array<bool, kMaxFields> cut_{};
    std::size_t field_ = 0;
    std::size_t shown_ = 0;     // characters kept of the current field
    bool empty_ = true;
    bool trail_ = false;        // the next byte ends a two-byte character
    bool keepTrail_ = false;
};

LogCells cellsOfLine(std::string_view cp932Line);

}  // namespace tolvar::kelvo
