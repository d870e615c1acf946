#pragma once
// Plain value types shared by the marquee's core and its face.
#include <cstdint>
#include <string>

namespace tolvar::marquee {

// Colours travel as OLE colours (0x00BBGGRR), the form hosts and stored
// properties use.
using OleColor = std::uint32_t;

constexpr OleColor rgb(int red, int green, int blue) {
    return static_cast<OleColor>(red & 0xFF) | static_cast<OleColor>(green & 0xFF) << 8 |
           static_cast<OleColor>(blue & 0xFF) << 16;
}
constexpr int redOf(OleColor color) { return static_cast<int>(color & 0xFF); }
constexpr int greenOf(OleColor color) { return static_cast<int>(color >> 8 & 0xFF); }
constexpr int blueOf(OleColor color) { return static_cast<int>(color >> 16 & 0xFF); }

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum enumMarqueeScrollDirection : long { RightToLeft = 0, LeftToRight = 1, TopToBottom = 2, BottomToTop = 3 };
enum enumMarqueeTextJustification : long { LeftOrTop = 0, Centered = 1, RightOrBottom = 2 };
enum enumMarqueeFrame : long {
    None = 0,
    FrameLightIndent = 1,
    FrameHeavyIndent = 2,
    FrameIndent = 3,
    FrameHeavyOutdent = 4,
    FrameShadow = 5,
};

inline bool isVertical(long direction) { return direction == TopToBottom || direction == BottomToTop; }

// A font as hosts describe and store it; the face turns it into a real font.
struct FontDesc {
    std::string name = "MS Sans Serif";
    double points = 12.0;
    int weight = 700;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

}  // namespace tolvar::marquee
