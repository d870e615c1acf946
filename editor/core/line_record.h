#pragma once
// What a logical line carries beside its bytes, and the two kinds of position
// in the text.
#include <cstddef>
#include <cstdint>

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
    bool operator==(const LineColour&) const = default;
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
