/*
 * Checks MarqueeProperties defaults and the save and load path through PropertyBag: the order
 * entries are written in, a full round trip, version numbers that limit which entries are read,
 * and fallbacks for missing or wrongly typed values.
 */
#include <gtest/gtest.h>

#include "marquee/core/property_bag.h"

namespace tolvar::marquee {
namespace {

std::vector<std::string> names(const PropertyBag& bag) {
    std::vector<std::string> result;
    for (const auto& entry : bag.entries) result.push_back(entry.first);
    return result;
}

// Moves every property off its default, so a round trip can show each one surviving.
MarqueeProperties changedEverywhere() {
    MarqueeProperties p;
    p.BackColor = rgb(1, 2, 3);
    p.ForeColor = rgb(4, 5, 6);
    p.Text = "<H 1>ようこそ";
    p.Font.name = "Noto Sans CJK JP";
    p.Direction = BottomToTop;
    p.TickIncrement = 3;
    p.TickTime = 50;
    p.Frame = FrameShadow;
    p.Justification = RightOrBottom;
    // The length 9 is given so the embedded zero byte stays in the string.
    p.Picture[8] = std::string("\x89PNG\0data", 9);
    for (int i = 0; i < 5; ++i) p.Heading[i].points = 14 + i;
    return p;
}

TEST(Properties, Defaults) {
    const MarqueeProperties p;
    EXPECT_EQ(p.BackColor, 0xFFFFFFu);
    EXPECT_EQ(p.Text, "Parvi Marquee");
    EXPECT_EQ(p.Font, (FontDesc{"MS Sans Serif", 12.0, 700, false, false, false}));
    EXPECT_EQ(p.Direction, RightToLeft);
    EXPECT_EQ(p.TickIncrement, 1);
    EXPECT_EQ(p.TickTime, 100);
    EXPECT_EQ(p.Frame, FrameHeavyIndent);
    EXPECT_EQ(p.Justification, Centered);
    for (const FontDesc& heading : p.Heading) EXPECT_EQ(heading, p.Font);
}

TEST(Properties, SavedInStoredOrderAndReadBack) {
    const PropertyBag bag = saveProperties(changedEverywhere());
    // All nine picture entries are written even though only one picture is set.
    EXPECT_EQ(names(bag), (std::vector<std::string>{
                              "ForeColor", "Font", "Direction", "TickIncrement", "Frame", "TickTime", "Picture1",
                              "Picture2", "Picture3", "Picture4", "Picture5", "Picture6", "Picture7", "Picture8",
                              "Picture9", "Justification", "Font1", "Font2", "Font3", "Font4", "Font5", "BackColor",
                              "Text"}));
    EXPECT_EQ(loadProperties(bag), changedEverywhere());
}

TEST(Properties, OlderVersionsKeepDefaultsForWhatTheyLacked) {
    const MarqueeProperties saved = changedEverywhere();
    const MarqueeProperties defaults;
    PropertyBag bag = saveProperties(saved);

    // At version 1.1 the heading fonts are read but Text and BackColor are not; at 1.0 only the
    // first three headings are, while TickTime still is.
    bag.version = {1, 1};
    MarqueeProperties loaded = loadProperties(bag);
    EXPECT_EQ(loaded.Heading[4], saved.Heading[4]);
    EXPECT_EQ(loaded.Text, defaults.Text);
    EXPECT_EQ(loaded.BackColor, defaults.BackColor);

    bag.version = {1, 0};
    loaded = loadProperties(bag);
    EXPECT_EQ(loaded.Heading[2], saved.Heading[2]);
    EXPECT_EQ(loaded.Heading[3], defaults.Heading[3]);
    EXPECT_EQ(loaded.Heading[4], defaults.Heading[4]);
    EXPECT_EQ(loaded.TickTime, saved.TickTime);
}

TEST(Properties, MissingOrMistypedValuesTakeDefaults) {
    PropertyBag bag;
    // A long where a string belongs and a string where a long belongs both fall back to defaults,
    // while the long 4 loads as FrameHeavyOutdent.
    bag.put("Text", 5L);
    bag.put("Direction", std::string("2"));
    bag.put("Frame", 4L);
    const MarqueeProperties loaded = loadProperties(bag);
    EXPECT_EQ(loaded.Text, "Parvi Marquee");
    EXPECT_EQ(loaded.Direction, RightToLeft);
    EXPECT_EQ(loaded.Frame, FrameHeavyOutdent);
}

}  // namespace
}  // namespace tolvar::marquee
