#pragma once
// The five frames: how far each one insets the content, and the solid
// rectangles that draw it.
#include <vector>

#include "marquee/core/marquee_types.h"

namespace tolvar::marquee {

struct FramePiece {
    Rect rect;
    OleColor color = 0;
    friend bool operator==(const FramePiece&, const FramePiece&) = default;
};

// The rectangle left for the content inside `frame`.
Rect innerRect(long frame, Size control);

// Pieces in drawing order; `buttonShadow` is the system's button shadow colour.
std::vector<FramePiece> framePieces(long frame, Size control, OleColor buttonShadow);

}  // namespace tolvar::marquee
