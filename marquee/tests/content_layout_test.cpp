/*
 * Checks layOutContent with FakeMeasure. It covers how items follow each other along the axis of
 * movement and justify across it, and how the current font and colour carry over to later items.
 * It also checks that empty pictures add neither space nor items, and that himetric sizes drop
 * their fractions when turned into pixels.
 */
#include <gtest/gtest.h>

#include "marquee/tests/fake_measure.h"

namespace tolvar::marquee {
namespace {

using testing::FakeMeasure;

std::vector<Rect> boxes(const ContentLayout& layout) {
    std::vector<Rect> result;
    for (const ContentItem& item : layout.items) result.push_back(item.box);
    return result;
}

ContentLayout layOut(const char* text, long direction, long justification) {
    FakeMeasure measure;
    // rgb(1, 2, 3) is the default colour passed in; the carry-over test expects the first item to
    // take it.
    return layOutContent(tokenizeMarqueeText(text), measure, direction, justification, rgb(1, 2, 3));
}

// Per the expected boxes, this yields "ab" at 20x20, "cd" in heading 1 at 20x40 and picture 1 at
// 100x50. Picture 2 is empty and adds nothing.
constexpr const char* kMixed = "ab<H 1>cd<IMG 1><IMG 2>";

TEST(ContentLayout, HorizontalItemsFollowEachOtherAndJustifyAcross) {
    struct Case {
        long justification;
        std::vector<Rect> expected;
    };
    // Across the 50-pixel height, Centered puts the 20- and 40-high items at (50-20)/2 = 15 and
    // (50-40)/2 = 5, and RightOrBottom puts them at 30 and 10.
    for (const Case& c : {Case{LeftOrTop, {{0, 0, 20, 20}, {20, 0, 40, 40}, {40, 0, 140, 50}}},
                          Case{Centered, {{0, 15, 20, 35}, {20, 5, 40, 45}, {40, 0, 140, 50}}},
                          Case{RightOrBottom, {{0, 30, 20, 50}, {20, 10, 40, 50}, {40, 0, 140, 50}}}}) {
        for (long direction : {RightToLeft, LeftToRight}) {
            const ContentLayout layout = layOut(kMixed, direction, c.justification);
            EXPECT_EQ(layout.size, (Size{140, 50}));
            EXPECT_EQ(boxes(layout), c.expected) << "justification " << c.justification;
        }
    }
}

TEST(ContentLayout, VerticalCentredItemsShareOneAxis) {
    for (long direction : {TopToBottom, BottomToTop}) {
        const ContentLayout layout = layOut(kMixed, direction, Centered);
        // Width is the widest item (100) and height the sum 20+40+50 = 110; centring the 20-wide
        // items gives x = (100-20)/2 = 40.
        EXPECT_EQ(layout.size, (Size{100, 110}));
        EXPECT_EQ(boxes(layout), (std::vector<Rect>{{40, 0, 60, 20}, {40, 20, 60, 60}, {0, 60, 100, 110}}));
    }
}

TEST(ContentLayout, FontAndColourCarryOverToLaterItems) {
    const ContentLayout layout = layOut("a<COLOR R255>b<H 2>c<H 0><COLOR>d", RightToLeft, Centered);
    ASSERT_EQ(layout.items.size(), 4u);
    const std::vector<std::pair<int, OleColor>> expected{
        {0, rgb(1, 2, 3)}, {0, rgb(255, 0, 0)}, {2, rgb(255, 0, 0)}, {0, rgb(0, 0, 0)}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(layout.items[i].font, expected[i].first) << i;
        EXPECT_EQ(layout.items[i].color, expected[i].second) << i;
    }
}

TEST(ContentLayout, EmptyPicturesTakeNoSpace) {
    const ContentLayout layout = layOut("<IMG 2>x<IMG 2>", RightToLeft, Centered);
    // Only "x" remains, at 10x20; both empty pictures add no item and no width.
    EXPECT_EQ(layout.size, (Size{10, 20}));
    EXPECT_EQ(layout.items.size(), 1u);
}

TEST(ContentLayout, HimetricTruncatesToPixels) {
    // 2650 himetric comes to just over 100 pixels and 26 to under 1, and fractions are dropped
    // rather than rounded.
    EXPECT_EQ(himetricToPixels(2650), 100);
    EXPECT_EQ(himetricToPixels(2646), 99);  // what 100 pixels at 96 dpi report
    EXPECT_EQ(himetricToPixels(26), 0);
}

}  // namespace
}  // namespace tolvar::marquee
