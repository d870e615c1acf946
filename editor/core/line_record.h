#pragma once
// One logical line of the document: its bytes without the line end, where it
// wraps, and the line end that follows it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvar::quillo {

enum class LineEnd : std::uint8_t { CrLf = 0, Cr = 1, Lf = 2 };

inline std::size_t lineEndSize(LineEnd end) { return end == LineEnd::CrLf ? 2 : 1; }
inline const char* lineEndBytes(LineEnd end) {
    return end == LineEnd::CrLf ? "\r\n" : end == LineEnd::Cr ? "\r" : "\n";
}

// A colour given to a whole logical line by the container.
struct LineColour {
    std::uint32_t text = 0xFFFFFF;
    std::uint32_t back = 0;
    bool enabled = false;
    bool underline = false;
};

struct LineRecord {
    std::string text;
    std::vector<std::uint32_t> breaks;  // byte offsets where continuation rows begin
    std::size_t firstViewLine = 0;
    LineEnd lineEnd = LineEnd::CrLf;
    LineColour colour;

    std::size_t rows() const { return breaks.size() + 1; }
};

struct LogicalPos {
    std::size_t line = 0;
    std::size_t offset = 0;
    auto operator<=>(const LogicalPos&) const = default;
};

struct ViewPos {
    std::size_t row = 0;
    std::size_t column = 0;
    auto operator<=>(const ViewPos&) const = default;
};

}  // namespace tolvar::quillo
