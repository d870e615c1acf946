#pragma once
// The main window's placement and list column widths as "Setup"/"Windows"
// keeps them: twips, 15 to a pixel.
#include <array>
#include <cstdint>
#include <optional>

#include "xmldoc/TarnXmlElement.h"

namespace tolvar::console {

inline constexpr double kTwipsPerPixel = 15.0;

enum WindowStates : std::int32_t { vbNormal = 0, vbMinimized = 1, vbMaximized = 2 };

struct WindowRect {
    double Left = 0, Top = 0, Width = 0, Height = 0;  // twips
};

struct WindowPlacement {
    WindowStates WindowState = vbNormal;
    std::optional<WindowRect> rect;      // none for a minimised window
    std::array<double, 3> columnWidths{};  // twips
};

// Raises error 91 for a missing "Windows" or "ListView" and 13 for a value
// that is empty or no number. A minimised window reads no rectangle.
WindowPlacement ReadPlacement(const tolvar::xml::ElementRef& setup);
// A placement without a rectangle keeps the stored one.
void WritePlacement(const tolvar::xml::ElementRef& setup, const WindowPlacement& placement);

inline int twipsToPixels(double twips) { return static_cast<int>(twips / kTwipsPerPixel + 0.5); }
inline double pixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

}  // namespace tolvar::console
