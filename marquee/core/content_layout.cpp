/*
 * Measures each text and picture token in order, following the current font and colour codes, then
 * places the items edge to edge along the direction of movement. The first pass builds items whose
 * boxes sit at the origin, sums their extent along the direction in 64 bits, and keeps the largest
 * extent across. The second pass sets each position along from a running total and offsets it
 * across by justification within that largest breadth. Font and colour tokens, and pictures with
 * no extent, produce no item.
 */
#include "marquee/core/content_layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace tolvar::marquee {
namespace {

// Keeps sums of very long texts inside int.
constexpr std::int64_t kMaxExtent = INT_MAX / 4;

// Negative values become 0 and large ones INT_MAX/4, so adding up to four clamped extents cannot
// overflow int.
int clampExtent(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, kMaxExtent)); }

int justify(long justification, int room, int extent) {
    switch (justification) {
    // Room is the largest breadth, never less than the item's extent, so the offset is never
    // negative; for example room 30 and extent 11 give (30-11)/2 = 9.
    case Centered: return (room - extent) / 2;
    case RightOrBottom: return room - extent;
    default: return 0;
    }
}

}  // namespace

// For example 2650 HIMETRIC gives 100 pixels, while 2649 truncates to 99.
int himetricToPixels(long himetric) { return static_cast<int>(static_cast<double>(himetric) * 0.03773584905660377); }

ContentLayout layOutContent(const std::vector<FormatToken>& tokens, ContentMeasure& measure, long direction,
                            long justification, OleColor foreColor) {
    using Kind = FormatToken::Kind;
    const bool vertical = isVertical(direction);
    ContentLayout layout;
    int font = 0;
    OleColor color = foreColor;
    std::int64_t along = 0;
    int across = 0;

    // Measuring pass: sizes of every item and of the whole content.
    for (const FormatToken& token : tokens) {
        std::optional<Size> size;
        if (token.kind == Kind::Font) font = token.number;
        if (token.kind == Kind::Color) color = token.color;
        if (token.kind == Kind::Text) size = measure.textSize(font, token.text);
        if (token.kind == Kind::Picture) {
            if (std::optional<Size> himetric = measure.pictureHimetric(token.number))
                size = Size{himetricToPixels(himetric->width), himetricToPixels(himetric->height)};
        }
        if (!size) continue;
        // A negative measured size counts as 0, so it neither shrinks the running total nor the
        // breadth.
        size->width = std::max(0, size->width);
        size->height = std::max(0, size->height);
        ContentItem item;
        item.kind = token.kind == Kind::Text ? ContentItem::Kind::Text : ContentItem::Kind::Picture;
        item.text = token.text;
        item.picture = token.number;
        item.font = font;
        item.color = color;
        item.box = Rect{0, 0, size->width, size->height};
        along += vertical ? size->height : size->width;
        across = std::max(across, vertical ? size->width : size->height);
        layout.items.push_back(std::move(item));
    }
    layout.size = vertical ? Size{across, clampExtent(along)} : Size{clampExtent(along), across};

    // Placing pass.
    std::int64_t p = 0;
    for (ContentItem& item : layout.items) {
        const int width = item.box.width();
        const int height = item.box.height();
        // Each position is clamped on its own, so items past kMaxExtent pile up at the limit
        // instead of wrapping around.
        const int position = clampExtent(p);
        if (vertical) {
            item.box.left = justify(justification, across, width);
            item.box.top = position;
            p += height;
        } else {
            item.box.left = position;
            item.box.top = justify(justification, across, height);
            p += width;
        }
        item.box.right = item.box.left + width;
        item.box.bottom = item.box.top + height;
    }
    return layout;
}

}  // namespace tolvar::marquee
