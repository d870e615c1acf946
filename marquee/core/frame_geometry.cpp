/*
 * Works out, for each frame style, the rectangle left for the content inside it and the one-colour
 * rectangles that draw it. Each bevel is four one-pixel strips. The heavy styles stack a second
 * bevel one pixel inside the first and inset the content by 2. The shadow style gives up a 4-pixel
 * band on the right and bottom for a solid shadow. Strips that come out empty are dropped, so a
 * tiny control yields fewer pieces.
 */
#include "marquee/core/frame_geometry.h"

namespace tolvar::marquee {
namespace {

constexpr OleColor kBlack = rgb(0, 0, 0);
constexpr OleColor kWhite = rgb(255, 255, 255);
constexpr OleColor kGrey122 = rgb(122, 122, 122);
constexpr OleColor kGrey192 = rgb(192, 192, 192);
constexpr OleColor kGrey212 = rgb(212, 212, 212);

// A one-pixel 3-D rectangle: the top and left edges in one colour, the right
// and bottom edges (with the corners they share) in the other.
void add(std::vector<FramePiece>& pieces, Rect r, OleColor color) {
    if (r.width() > 0 && r.height() > 0) pieces.push_back({r, color});
}

void bevel(std::vector<FramePiece>& pieces, Rect r, OleColor topLeft, OleColor bottomRight) {
    if (r.width() <= 0 || r.height() <= 0) return;
    // Top and left stop one pixel short, so the bottom-right colour owns the shared corners; for
    // {0,0,10,5} the top strip is {0,0,9,1} and the right strip is {9,0,10,5}.
    add(pieces, {r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    add(pieces, {r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    add(pieces, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    add(pieces, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}

Rect shrunk(Rect r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

}  // namespace

Rect innerRect(long frame, Size control) {
    const Rect all{0, 0, control.width, control.height};
    switch (frame) {
    case FrameLightIndent:
    case FrameIndent: return shrunk(all, 1);
    case FrameHeavyIndent:
    case FrameHeavyOutdent: return shrunk(all, 2);
    // The content keeps its top-left corner at the origin and loses 4 pixels on the right and
    // bottom to the shadow.
    case FrameShadow: return {0, 0, control.width - 4, control.height - 4};
    default: return all;
    }
}

std::vector<FramePiece> framePieces(long frame, Size control, OleColor buttonShadow) {
    const Rect all{0, 0, control.width, control.height};
    std::vector<FramePiece> pieces;
    switch (frame) {
    case FrameLightIndent: bevel(pieces, all, kGrey122, kGrey212); break;
    case FrameHeavyIndent:
        bevel(pieces, all, kGrey122, kWhite);
        bevel(pieces, shrunk(all, 1), kBlack, kGrey192);
        break;
    case FrameIndent:
        // An etched groove: the outer line and the one inside it swap colours.
        bevel(pieces, all, buttonShadow, kWhite);
        bevel(pieces, shrunk(all, 1), kWhite, buttonShadow);
        break;
    case FrameHeavyOutdent:
        bevel(pieces, all, kWhite, kGrey122);
        bevel(pieces, shrunk(all, 1), kGrey192, kBlack);
        break;
    case FrameShadow: {
        const Rect box{0, 0, control.width - 4, control.height - 4};
        bevel(pieces, box, kBlack, kBlack);
        // Both shadow strips start 4 pixels in from the edges, which offsets the shadow from the
        // box; a 100×50 control gets {96,4,100,50} and {4,46,96,50}.
        add(pieces, {box.right, 4, control.width, control.height}, buttonShadow);
        add(pieces, {4, box.bottom, box.right, control.height}, buttonShadow);
        break;
    }
    default: break;
    }
    return pieces;
}

}  // namespace tolvar::marquee
