#pragma once
// Splits a marquee text into runs of text and the codes that pick pictures,
// fonts and colours: "<IMG 1>".."<IMG 9>", "<H 0>".."<H 5>", "<COLOR RxGyBz>".
#include <string>
#include <string_view>
#include <vector>

#include "marquee/core/marquee_types.h"

namespace tolvar::marquee {

struct FormatToken {
    enum class Kind { Text, Picture, Font, Color };
    Kind kind = Kind::Text;
    std::string text;   // Text: the run to draw
    int number = 0;     // Picture: 1-9; Font: 0 the control's font, 1-5 a heading
    OleColor color = 0; // Color
    friend bool operator==(const FormatToken&, const FormatToken&) = default;
};

std::vector<FormatToken> tokenizeMarqueeText(std::string_view text);

// The colour a code such as "<COLOR R255G0B0>" names; a component left out is 0.
OleColor parseColorCode(std::string_view code);

}  // namespace tolvar::marquee
