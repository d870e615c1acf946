/*
 * Checks the inner rectangle each frame style leaves, and that frame pieces stay non-empty on
 * controls too small to hold them.
 */
#include <gtest/gtest.h>

#include "marquee/core/frame_geometry.h"

namespace tolvar::marquee {
namespace {

TEST(FrameGeometry, InsetsPerFrame) {
    const Size control{100, 40};
    // Indents take 1 pixel from each side, the heavy styles 2, the shadow 4 from the right and
    // bottom only, and an unknown value such as 42 takes none.
    const std::vector<std::pair<long, Rect>> cases{
        {None, {0, 0, 100, 40}},          {FrameLightIndent, {1, 1, 99, 39}}, {FrameHeavyIndent, {2, 2, 98, 38}},
        {FrameIndent, {1, 1, 99, 39}},    {FrameHeavyOutdent, {2, 2, 98, 38}}, {FrameShadow, {0, 0, 96, 36}},
        {42, {0, 0, 100, 40}}};
    for (const auto& [frame, inner] : cases) EXPECT_EQ(innerRect(frame, control), inner) << "frame " << frame;
}

TEST(FrameGeometry, TinyControlsGetNoInvertedPieces) {
    // Sizes 0, 1 and 3 are all smaller than two 2-pixel borders; every piece must still have
    // positive width and height.
    for (long frame = None; frame <= FrameShadow; ++frame)
        for (Size control : {Size{0, 0}, Size{1, 1}, Size{3, 3}})
            for (const FramePiece& piece : framePieces(frame, control, rgb(128, 128, 128))) {
                EXPECT_GT(piece.rect.width(), 0) << "frame " << frame;
                EXPECT_GT(piece.rect.height(), 0) << "frame " << frame;
            }
}

}  // namespace
}  // namespace tolvar::marquee
