#pragma once
// Lays the tokens of a marquee text out one after another along the direction
// of movement. Measuring goes through a small interface so that the layout
// runs without a window system.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marquee/core/format_tokens.h"
#include "marquee/core/marquee_types.h"

namespace tolvar::marquee {

class ContentMeasure {
public:
    virtual ~ContentMeasure() = default;
    // Width: the text's extent; height: the height of one line in that font.
    virtual Size textSize(int font, std::string_view text) = 0;
    // HIMETRIC extent of picture 1-9, or nothing for an empty picture.
    virtual std::optional<Size> pictureHimetric(int picture) = 0;
};

// One pixel per 26.5 HIMETRIC units, truncated.
int himetricToPixels(long himetric);

struct ContentItem {
    enum class Kind { Text, Picture };
    Kind kind = Kind::Text;
    std::string text;
    int picture = 0;
    int font = 0;
    OleColor color = 0;
    Rect box;  // within the content
};

struct ContentLayout {
    Size size;
    std::vector<ContentItem> items;
};

// Items are placed across the direction of movement by `justification`
// within the content's own breadth, so that the whole content placed in the
// window lines each item up there.
ContentLayout layOutContent(const std::vector<FormatToken>& tokens, ContentMeasure& measure, long direction,
                            long justification, OleColor foreColor);

}  // namespace tolvar::marquee
