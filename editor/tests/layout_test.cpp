#include <gtest/gtest.h>

#include "editor/core/lead_byte_table.h"
#include "editor/core/line_layout.h"
#include "editor/tests/commands_test_host.h"

namespace tolvar::quillo {
namespace {

using testing::sj;
using Breaks = std::vector<std::uint32_t>;

struct LayoutTest : ::testing::Test {
    EditorSettings settings;
    LineLayout layout{settings};

    void SetUp() override {
        settings.wrapMode = LineWrap::Columns;
        settings.marginNormal = settings.marginQuote = 16;
    }
    Breaks wrap(const std::string& text) { return layout.wrap(text); }
};

TEST_F(LayoutTest, OverlongWordIsBrokenAtTheMargin) {
    EXPECT_EQ(wrap(std::string(20, 'a')), (Breaks{16}));
    EXPECT_EQ(wrap(std::string(16, 'a')), (Breaks{}));
    settings.wordWrap = false;
    EXPECT_EQ(wrap("abcd " + std::string(16, 'b')), (Breaks{16}));
}

TEST_F(LayoutTest, WordWrapBreaksBeforeTheWord) {
    EXPECT_EQ(wrap("abcd " + std::string(16, 'b')), (Breaks{5}));
    EXPECT_EQ(wrap("abcd " + std::string(40, 'b')), (Breaks{5, 21, 37}));
}

TEST_F(LayoutTest, DoubleByteCharacterAtTheMargin) {
    const std::string kanji = sj("漢");
    // Columns 15 and 16: stays on the row.
    EXPECT_EQ(wrap(std::string(14, '-') + kanji + "-"), (Breaks{16}));
    // Columns 16 and 17: moves to the next row.
    EXPECT_EQ(wrap(std::string(15, '-') + kanji + "-"), (Breaks{15}));
}

TEST_F(LayoutTest, TabCrossingTheMarginMovesToTheNextRow) {
    EXPECT_EQ(wrap(std::string(10, '-') + "\t" + "xx"), (Breaks{11})) << "the tab ends at the margin";
    settings.marginNormal = 20;
    EXPECT_EQ(wrap(std::string(18, '-') + "\t" + "xx"), (Breaks{18}));
}

TEST_F(LayoutTest, KinsokuHangsAndPullsOneCharacter) {
    const std::string row = sj("あいうえおかきく");  // 16 columns
    // A full stop at the break hangs at the end of the row.
    EXPECT_EQ(wrap(row + sj("。けこ")), (Breaks{18}));
    // An opening bracket before the break moves to the next row.
    EXPECT_EQ(wrap(sj("あいうえおかき「く」")), (Breaks{14}));
    // Only one character hangs: the bracket after the full stop begins the next row.
    EXPECT_EQ(wrap(row + sj("。」こ")), (Breaks{18}));
    settings.kinsokuWrap = false;
    EXPECT_EQ(wrap(row + sj("。けこ")), (Breaks{16}));
}

TEST_F(LayoutTest, UnsplittableWordsMoveTheBreakBeforeThem) {
    settings.wordWrap = false;
    settings.faceWrap = true;
    settings.faceList = {{"XYZW", true}};
    EXPECT_EQ(wrap(std::string(14, '-') + "XYZW--"), (Breaks{14}));
    // A word at the row's first byte does not pull the break there.
    settings.faceList = {{std::string(18, 'Q'), true}};
    EXPECT_EQ(wrap(std::string(18, 'Q') + "--"), (Breaks{16}));
    // A disabled word takes no part.
    settings.faceList = {{"XYZW", false}};
    EXPECT_EQ(wrap(std::string(14, '-') + "XYZW--"), (Breaks{16}));
}

TEST_F(LayoutTest, QuotedLinesUseTheQuoteMargin) {
    settings.marginQuote = 20;
    settings.wordWrap = false;
    EXPECT_EQ(wrap(">" + std::string(24, 'a')), (Breaks{20}));
    EXPECT_EQ(wrap(std::string(24, 'a')), (Breaks{16}));
}

TEST_F(LayoutTest, MarginOfEachMode) {
    settings.marginNormal = 30;
    settings.marginQuote = 50;
    EXPECT_EQ(layout.resetMargin(), 50);
    settings.wrapMode = LineWrap::Window;
    layout.setVisibleColumns(10);
    EXPECT_EQ(layout.resetMargin(), 16);
    layout.setVisibleColumns(100);
    EXPECT_EQ(layout.resetMargin(), 97);
    EXPECT_EQ(wrap(std::string(100, '-')), (Breaks{97}));
    settings.wrapMode = LineWrap::None;
    EXPECT_EQ(layout.resetMargin(), 16);
    EXPECT_EQ(wrap(std::string(100, '-')), (Breaks{}));
    wrap("\t\t\tx");
    EXPECT_EQ(layout.wrapMargin(), 100);
    wrap(std::string(13, '\t'));
    EXPECT_EQ(layout.wrapMargin(), 104);
}

TEST(CodePageTest, CharsetSelectsTheLeadBytes) {
    EXPECT_EQ(codePageForCharset(128), 932);
    EXPECT_EQ(codePageForCharset(77), 932);
    EXPECT_EQ(codePageForCharset(0), 1252);
    EXPECT_EQ(codePageForCharset(238), 0);
    EXPECT_EQ(codePageForCharset(134), 936);
    EXPECT_TRUE(LeadByteTable(932).isLead(0x81));
    EXPECT_FALSE(LeadByteTable(932).isLead(0xA0));
    EXPECT_TRUE(LeadByteTable(936).isLead(0xA0));
    EXPECT_FALSE(LeadByteTable(1252).isLead(0x81));
}

}  // namespace
}  // namespace tolvar::quillo
