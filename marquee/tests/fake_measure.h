#pragma once
// A measure with round numbers: 10 pixels a byte, lines 20 pixels high per
// font step, picture 1 at 100 x 50 pixels and picture 2 empty.
#include <optional>
#include <string_view>

#include "marquee/core/content_layout.h"

namespace tolvar::marquee::testing {

class FakeMeasure : public ContentMeasure {
public:
    Size textSize(int font, std::string_view text) override {
        return {static_cast<int>(text.size()) * 10, 20 * (font + 1)};
    }
    std::optional<Size> pictureHimetric(int picture) override {
        if (picture == 1) return Size{2650, 1325};
        return std::nullopt;
    }
};

}  // namespace tolvar::marquee::testing
