#pragma once
// The control's persistent properties with their defaults.
#include <array>
#include <string>

#include "marquee/core/marquee_types.h"

namespace tolvar::marquee {

struct MarqueeProperties {
    OleColor BackColor = rgb(255, 255, 255);
    OleColor ForeColor = rgb(0, 0, 0);
    std::string Text = "Parvi Marquee";
    FontDesc Font;
    long Direction = RightToLeft;
    short TickIncrement = 1;
    short TickTime = 100;
    long Frame = FrameHeavyIndent;
    long Justification = Centered;
    // Encoded picture files (PNG, BMP, ...); empty for no picture.
    std::array<std::string, 9> Picture;
    std::array<FontDesc, 5> Heading;
    friend bool operator==(const MarqueeProperties&, const MarqueeProperties&) = default;
};

}  // namespace tolvar::marquee
