#pragma once
// One log line as the viewer's four columns show it: date and time, object
// ID, session ID and content, with the marker flag as a picture beside the
// content.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::kelvo {

inline constexpr std::size_t kMaxFields = 5;
inline constexpr int kColumnCount = 4;

// Splits at TABs into at most five fields; TABs after the fourth stay in the
// fifth. An empty line has no fields.
std::vector<std::string_view> splitLogFields(std::string_view line);

struct LogCells {
    // A column whose field the line lacks holds nothing.
    std::array<std::optional<std::string>, kColumnCount> text;
    bool marked = false;  // the fourth field is exactly "1"
};

LogCells cellsOfLine(std::string_view utf8Line);

}  // namespace tolvar::kelvo
