/*
 * Exercises the in-memory document directly: line splitting by each line-end kind, auto-indent,
 * double-byte deletion, undo grouping, the modified flag, indenting, and conversions between line
 * positions, flat byte offsets and wrapped view positions. The row index is never told of edits by
 * the tests, yet its rows must follow them.
 */
#include <gtest/gtest.h>

#include "editor/core/edit_document.h"
#include "editor/core/row_index.h"
#include "editor/tests/commands_test_host.h"

namespace tolvar::quillo {
namespace {

using testing::sj;

// Members are built in declaration order: the layout takes the settings, the document takes the
// layout's lead-byte table, and the row index takes both, so reordering them would pass an unbuilt
// object.
struct DocumentTest : ::testing::Test {
    EditorSettings settings;
    LineLayout layout{settings};
    EditDocument doc{settings, layout.leadBytes()};
    RowIndex rows{doc, layout};

    std::vector<std::pair<std::string, LineEnd>> lines() const {
        std::vector<std::pair<std::string, LineEnd>> out;
        for (std::size_t i = 0; i < doc.lineCount(); ++i) out.emplace_back(doc.lineText(i), doc.lineEnd(i));
        return out;
    }
};

using Lines = std::vector<std::pair<std::string, LineEnd>>;

TEST_F(DocumentTest, InsertionSplitsAtEveryKindOfLineEnd) {
    doc.replaceAllText("xy");
    EXPECT_EQ(doc.insertText({0, 1}, "a\r\nb"), (LogicalPos{1, 1}));
    EXPECT_EQ(lines(), (Lines{{"xa", LineEnd::CrLf}, {"by", LineEnd::CrLf}}));

    doc.replaceAllText("xy\rz");
    doc.insertText({0, 1}, "a\nb\rc\r\nd");
    // The tail keeps the line end it had, so that undo gives back the same text.
    EXPECT_EQ(lines(), (Lines{{"xa", LineEnd::Lf}, {"b", LineEnd::Cr}, {"c", LineEnd::CrLf}, {"dy", LineEnd::Cr},
                              {"z", LineEnd::CrLf}}));
    doc.undo({});
    EXPECT_EQ(doc.text(), "xy\rz");
}

// Passing the line's own end kind makes the new break an LF rather than CrLf.
TEST_F(DocumentTest, EnterInLineEndingWithLfGivesTwoLfLines) {
    doc.replaceAllText("abcd\nz");
    doc.insertLineBreak({0, 2}, doc.lineEnd(0), false);
    EXPECT_EQ(lines(), (Lines{{"ab", LineEnd::Lf}, {"cd", LineEnd::Lf}, {"z", LineEnd::CrLf}}));
}

TEST_F(DocumentTest, AutoIndentCopiesLeadingBlanksAndUndoesWithTheBreak) {
    doc.replaceAllText(" \t" + sj("　") + "ab");
    EXPECT_EQ(doc.insertLineBreak({0, 5}, LineEnd::CrLf, true), (LogicalPos{1, 4}));
    EXPECT_EQ(doc.text(), " \t" + sj("　") + "a\r\n \t" + sj("　") + "b");
    doc.undo({});
    EXPECT_EQ(doc.text(), " \t" + sj("　") + "ab");
    // A split inside the leading run adds nothing.
    doc.insertLineBreak({0, 1}, LineEnd::CrLf, true);
    EXPECT_EQ(doc.lineText(1), "\t" + sj("　") + "ab");
}

TEST_F(DocumentTest, BackspaceOverLoneCrIsUndoneWithTheSameLineEnd) {
    doc.replaceAllText("ab\rcd");
    EXPECT_EQ(doc.deleteBackward({1, 0}), (LogicalPos{0, 2}));
    EXPECT_EQ(doc.text(), "abcd");
    EXPECT_EQ(doc.undo({0, 2}), (LogicalPos{1, 0}));
    EXPECT_EQ(doc.text(), "ab\rcd");
    doc.redo({});
    EXPECT_EQ(doc.text(), "abcd");
}

// The two double-byte characters occupy bytes 1-2 and 3-4, so backspace from byte 5 and delete at
// byte 1 each remove two bytes.
TEST_F(DocumentTest, DeletesWholeDoubleByteCharacters) {
    const std::string kanji = sj("漢字");
    doc.replaceAllText("a" + kanji);
    doc.deleteBackward({0, 5});
    EXPECT_EQ(doc.text(), "a" + sj("漢"));
    doc.deleteForward({0, 1});
    EXPECT_EQ(doc.text(), "a");
    doc.undo({});
    doc.undo({});
    EXPECT_EQ(doc.text(), "a" + kanji);
}

TEST_F(DocumentTest, BackspaceAtDocumentStartChangesNothing) {
    doc.replaceAllText("a");
    EXPECT_EQ(doc.deleteBackward({0, 0}), (LogicalPos{0, 0}));
    EXPECT_FALSE(doc.canUndo());
    EXPECT_FALSE(doc.modified());
}

// Undoing past the save point sets modified; redoing back onto it clears it.
TEST_F(DocumentTest, ModifiedFlagFollowsUndoAcrossSaves) {
    doc.replaceAllText("abc");
    doc.insertChar({0, 3}, "d");
    doc.insertChar({0, 4}, "e");
    EXPECT_TRUE(doc.modified());
    doc.undo({});
    doc.undo({});
    EXPECT_FALSE(doc.modified()) << "never saved: undoing everything is unmodified";
    doc.redo({});
    EXPECT_TRUE(doc.modified());

    doc.markSaved();
    doc.setModified(false);
    doc.insertChar({0, 4}, "x");
    doc.undo({});
    EXPECT_FALSE(doc.modified()) << "back at the saved state";
    doc.undo({});
    EXPECT_TRUE(doc.modified()) << "before the save point";
    doc.redo({});
    EXPECT_FALSE(doc.modified()) << "redone up to the saved text";
}

// Reports come only when the flag flips: the second insert and first undo leave it true, so five
// edits give three reports and replaceAllText none.
TEST_F(DocumentTest, ReportsEachChangeOfTheModifiedFlagOnce) {
    std::vector<bool> reports;
    doc.onModifiedChanged = [&](bool m) { reports.push_back(m); };
    doc.replaceAllText("abc");
    EXPECT_TRUE(reports.empty());
    doc.insertChar({0, 0}, "x");
    doc.insertChar({0, 0}, "y");
    doc.undo({});
    doc.undo({});
    doc.redo({});
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

// Edits made while the Group lives form one undo step, closed at scope end; the later ">" is its
// own step.
TEST_F(DocumentTest, GroupsUndoAndRedoAsOne) {
    doc.replaceAllText("hello world");
    {
        EditDocument::Group group(doc);
        doc.deleteRange({0, 0}, {0, 5});
        doc.insertText({0, 0}, "bye");
        doc.insertChar({0, 3}, "!");
    }
    doc.insertChar({0, 0}, ">");
    EXPECT_EQ(doc.text(), ">bye! world");
    doc.undo({});
    EXPECT_EQ(doc.text(), "bye! world");
    doc.undo({});
    EXPECT_EQ(doc.text(), "hello world");
    EXPECT_FALSE(doc.canUndo());
    doc.redo({});
    EXPECT_EQ(doc.text(), "bye! world");
    doc.redo({});
    EXPECT_EQ(doc.text(), ">bye! world");
    doc.undo({});
    doc.insertChar({0, 0}, "#");
    EXPECT_FALSE(doc.canRedo()) << "a new edit empties the redo list";
}

// The document is three lines ending CR, LF and nothing; restoring the deletion must keep CR and
// LF apart.
TEST_F(DocumentTest, LoneCrBeforeLoneLfSurvivesDeletionAndUndo) {
    doc.replaceAllText("\r");
    doc.insertText({1, 0}, "\n");
    ASSERT_EQ(doc.lineCount(), 3u);
    doc.deleteRange({0, 0}, doc.endPos());
    doc.undo({});
    EXPECT_EQ(doc.lineCount(), 3u) << "not read back as one CR LF";
    doc.undo({});
    EXPECT_EQ(doc.text(), "\r");
}

TEST_F(DocumentTest, LargeDeletionsUseBlockRecordsAndComeBack) {
    const std::string big(1000, 'q');
    doc.replaceAllText("a" + big + "\r\nz");
    doc.deleteRange({0, 0}, {1, 1});
    EXPECT_EQ(doc.text(), "");
    doc.undo({});
    EXPECT_EQ(doc.text(), "a" + big + "\r\nz");
}

TEST_F(DocumentTest, IndentIsUndoneOneStepPerLine) {
    doc.replaceAllText("a\r\n    b\r\nc");
    doc.indentLines(0, 2);
    EXPECT_EQ(doc.text(), "\ta\r\n\t    b\r\n\tc");
    doc.undo({});
    EXPECT_EQ(doc.text(), "a\r\n    b\r\nc");
    doc.redo({});
    EXPECT_EQ(doc.text(), "\ta\r\n\t    b\r\n\tc");
}

// Blanks go until the tab stop is reached or crossed: with tab 4, "  \t x" loses the spaces and
// the tab that reach column 4, leaving " x".
TEST_F(DocumentTest, UnindentRemovesLeadingBlanksUpToOneTabStop) {
    const std::string wide = sj("　");  // two columns
    const struct {
        int tab;
        std::string before, after;
    } cases[] = {
        {4, "    x", "x"},
        {4, "     x", " x"},
        {4, "  x", "x"},
        {4, "\tx", "x"},
        {4, "\t\tx", "\tx"},
        {4, "  \t x", " x"},
        {4, " \t\tx", "\tx"},
        {4, wide + wide + wide + "x", wide + "x"},
        {4, wide + " " + wide + "x", "x"},  // the last blank crosses the stop and goes too
        {4, "   " + wide + "x", "x"},
        {4, "x  ", "x  "},
        {4, "", ""},
        {8, "       \tx", "x"},
        {8, "         x", " x"},
    };
    // canUndo is true exactly when the text changed, so an unindent removing nothing records no
    // step.
    for (const auto& c : cases) {
        settings.tabSpace = c.tab;
        doc.replaceAllText(c.before);
        doc.unindentLines(0, 0);
        EXPECT_EQ(doc.text(), c.after) << "tab " << c.tab << ": \"" << c.before << "\"";
        EXPECT_EQ(doc.canUndo(), c.before != c.after);
    }
}

TEST_F(DocumentTest, SerialPositionsCountLineEndBytes) {
    doc.replaceAllText("ab\r\nc");
    EXPECT_EQ(doc.logicalToSerial({1, 0}), 4u);
    doc.replaceAllText("ab\nc\rdef");
    EXPECT_EQ(doc.logicalToSerial({1, 0}), 3u);
    EXPECT_EQ(doc.logicalToSerial({2, 1}), 6u);
    EXPECT_EQ(doc.serialToLogical(3), (LogicalPos{1, 0}));
    EXPECT_EQ(doc.serialToLogical(2), (LogicalPos{0, 2}));
    EXPECT_EQ(doc.serialToLogical(6), (LogicalPos{2, 1}));
    EXPECT_EQ(doc.serialToLogical(999), (LogicalPos{2, 3}));
}

// The tab spans columns 0-7, so byte 3 is column 10; a column inside a tab or double-byte
// character resolves left or right by the last argument's sign.
TEST_F(DocumentTest, ViewPositionsExpandTabsAndDoubleByteCharacters) {
    doc.replaceAllText("\tab");
    EXPECT_EQ(rows.logicalToView({0, 3}), (ViewPos{0, 10}));
    EXPECT_EQ(rows.viewToLogical({0, 4}, -1), (LogicalPos{0, 0}));
    EXPECT_EQ(rows.viewToLogical({0, 4}, 1), (LogicalPos{0, 1}));
    doc.replaceAllText("a" + sj("漢") + "b");
    EXPECT_EQ(rows.viewToLogical({0, 2}, -1), (LogicalPos{0, 1}));
    EXPECT_EQ(rows.viewToLogical({0, 2}, 1), (LogicalPos{0, 3}));
    EXPECT_EQ(rows.viewToLogical({5, 0}, 0), (LogicalPos{0, 4}));
}

TEST_F(DocumentTest, WrappedRowsAreNumberedAcrossLines) {
    settings.wrapMode = LineWrap::Columns;
    settings.marginNormal = 16;
    settings.marginQuote = 16;
    doc.replaceAllText(std::string(40, 'a') + "\r\nshort\r\n" + std::string(20, 'b'));
    EXPECT_EQ(rows.viewLineCount(), 6u);
    EXPECT_EQ(rows.firstViewLine(2), 4u);
    EXPECT_EQ(rows.logicalToView({0, 32}), (ViewPos{2, 0}));
    EXPECT_EQ(rows.viewToLogical({5, 3}, -1), (LogicalPos{2, 19}));
    EXPECT_EQ(rows.viewLineText(1, true), std::string(16, 'a'));
    EXPECT_EQ(rows.viewLineText(2, true), std::string(8, 'a') + "\r\n");
    // Inserting a line break above renumbers the rows below.
    doc.insertLineBreak({1, 0}, LineEnd::CrLf, false);
    EXPECT_EQ(rows.viewLineCount(), 7u);
    EXPECT_EQ(rows.logicalToView({3, 17}), (ViewPos{6, 1}));
    // What remains is an empty line and the b line: one row plus two.
    doc.deleteRange({0, 0}, {2, 5});
    EXPECT_EQ(rows.viewLineCount(), 3u);
    EXPECT_EQ(rows.firstViewLine(1), 1u);
}

}  // namespace
}  // namespace tolvar::quillo

