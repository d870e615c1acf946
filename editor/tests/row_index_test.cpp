#include <gtest/gtest.h>

#include "editor/core/line_colours.h"
#include "editor/core/row_index.h"
#include "editor/tests/commands_test_host.h"

namespace tolvar::quillo {
namespace {

struct RowIndexTest : ::testing::Test {
    EditorSettings settings;
    LineLayout layout{settings};
    EditDocument doc{settings, layout.leadBytes()};
    RowIndex rows{doc, layout};

    RowIndexTest() {
        settings.wrapMode = LineWrap::Columns;
        settings.marginNormal = settings.marginQuote = 16;
    }

    // The rows kept up to date equal rows wrapped afresh.
    void expectFresh() {
        LineLayout other(settings);
        const RowIndex fresh(doc, other);
        ASSERT_EQ(rows.viewLineCount(), fresh.viewLineCount());
        for (std::size_t i = 0; i < doc.lineCount(); ++i) {
            ASSERT_EQ(rows.firstViewLine(i), fresh.firstViewLine(i)) << i;
            const auto a = rows.breaks(i), b = fresh.breaks(i);
            ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << i;
        }
    }
};

TEST_F(RowIndexTest, FollowsEditsAcrossManyBlocks) {
    std::string text;
    for (int i = 0; i < 6000; ++i) text += std::string(static_cast<std::size_t>(i % 50), 'a' + i % 26) + "\r\n";
    doc.replaceAllText(text);
    expectFresh();
    // Line breaks in one place, enough to split the block they fall in.
    for (int i = 0; i < 2500; ++i) doc.insertLineBreak({3000, 20}, LineEnd::CrLf, false);
    expectFresh();
    // Lines growing past the margin and shrinking back.
    for (std::size_t line = 0; line < 6000; line += 37) doc.insertText({line, 0}, std::string(40, 'w'));
    expectFresh();
    for (std::size_t line = 0; line < 6000; line += 74) doc.deleteRange({line, 0}, {line, 30});
    expectFresh();
    // A deletion over thousands of lines and a large paste.
    doc.deleteRange({10, 5}, {5000, 3});
    expectFresh();
    doc.insertText({5, 2}, text);
    expectFresh();
    while (doc.canUndo()) doc.undo({});
    EXPECT_EQ(doc.text(), text);
    expectFresh();
}

TEST_F(RowIndexTest, RefusesLinesBeyondTheRowLimit) {
    EXPECT_TRUE(rows.acceptsLines(RowIndex::kMaxViewLines - 1));
    EXPECT_FALSE(rows.acceptsLines(RowIndex::kMaxViewLines));
}

TEST(LineColoursTest, ColoursFollowTheirLines) {
    EditorSettings settings;
    LeadByteTable lead;
    EditDocument doc(settings, lead);
    LineColours colours(doc);
    doc.replaceAllText("a\r\nb\r\nc\r\nd");
    const LineColour red{0x0000FF, 0, true, false}, blue{0xFF0000, 0, true, true};
    colours.set(1, red);
    colours.set(3, blue);
    doc.insertText({0, 0}, "x\r\ny\r\n");
    EXPECT_EQ(colours.get(3), red);
    EXPECT_EQ(colours.get(5), blue);
    EXPECT_EQ(colours.get(1), LineColour{});
    doc.deleteRange({2, 1}, {3, 1});  // the red line joins the one above and goes
    EXPECT_EQ(colours.get(3), LineColour{});
    EXPECT_EQ(colours.get(4), blue);
    doc.replaceAllText("new");
    EXPECT_EQ(colours.get(0), LineColour{});
}

}  // namespace
}  // namespace tolvar::quillo
