// Any text must tokenise and lay out without crashing or looping.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "marquee/core/content_layout.h"
#include "marquee/core/format_tokens.h"

namespace {

// Gives fixed sizes so that layout is reproducible. Text width is character count times (font + 1)
// and height is 10 + font. Odd picture numbers report no picture, and even ones a himetric width
// that grows with the number.
class FixedMeasure : public tolvar::marquee::ContentMeasure {
public:
    tolvar::marquee::Size textSize(int font, std::string_view text) override {
        return {static_cast<int>(text.size()) * (font + 1), 10 + font};
    }
    std::optional<tolvar::marquee::Size> pictureHimetric(int picture) override {
        if (picture % 2) return std::nullopt;
        return tolvar::marquee::Size{picture * 1000, 530};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::marquee;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FixedMeasure measure;
    // Each input is laid out once horizontally and once vertically, so both axes of the layout are
    // exercised.
    for (long direction : {RightToLeft, TopToBottom})
        layOutContent(tokenizeMarqueeText(text), measure, direction, Centered, 0);
    return 0;
}
