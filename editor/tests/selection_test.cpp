/*
 * Drives the editor core through the test host's fixture: each test loads a text with a caret
 * position, runs commands or moves the caret, then checks the selected text, the document text,
 * the caret or the clipboard. host.board holds what was copied, including its column-block flag,
 * and setting clipboardOpens to false makes clipboard access fail.
 */
#include <gtest/gtest.h>

#include "editor/core/editor_commands.h"
#include "editor/tests/commands_test_host.h"

namespace tolvar::quillo {
namespace {

using testing::sj;
using SelectionTest = testing::EditorFixture;

TEST_F(SelectionTest, SelectionModeExtendsFromTheCaret) {
    load("line one\r\nline two\r\nline three", {0, 2});
    core.execCommand(cmd::kSelectMode);
    core.moveCaret({1, 2});
    core.moveCaret({2, 2});
    // The anchor stays at {0, 2} and both moves only shift the extent, so the selection runs from
    // byte 2 of row 0 to byte 2 of row 2.
    EXPECT_EQ(core.selectedText(), "ne one\r\nline two\r\nli");
    core.execCommand(cmd::kSelectMode);
    EXPECT_FALSE(core.selection().exists);
    core.moveCaret({0, 0});
    EXPECT_FALSE(core.selection().exists) << "the mode was left";

    core.moveCaret({1, 3});
    core.execCommand(cmd::kLineSelectMode);
    // Line mode selects the caret's whole row with its line end, whatever the caret's offset.
    EXPECT_EQ(core.selectedText(), "line two\r\n");
    core.moveCaret({2, 1});
    EXPECT_EQ(core.selectedText(), "line two\r\nline three") << "movement extends by whole rows";
    core.moveCaret({0, 4});
    // Moving above the starting row keeps that row whole and adds every row from the caret's row
    // down to it.
    EXPECT_EQ(core.selectedText(), "line one\r\nline two\r\n");
}

TEST_F(SelectionTest, CopyAndQuoteCopy) {
    settings.prefix = "> ";
    load("ab\rcd", {0, 0});
    core.execCommand(cmd::kSelectAll);
    core.execCommand(cmd::kQuoteCopy);
    // A lone CR counts as a line break here, so both lines get the prefix.
    EXPECT_EQ(host.board->text, "> ab\r> cd");
    core.execCommand(cmd::kCopyCancel);
    EXPECT_EQ(host.board->text, "ab\rcd");
    EXPECT_FALSE(core.selection().exists);
}

TEST_F(SelectionTest, BoxCopyOffersTheColumnFormatAndPastesAsAColumn) {
    load("abcdef\r\nab\r\n" + sj("漢字") + "xy", {0, 0});
    core.selectBox({0, 1}, {2, 3});
    EXPECT_EQ(core.selectedText(), "bc\r\nb\r\n" + sj("漢")) << "a character cut by the left edge is taken";
    core.execCommand(cmd::kCopy);
    ASSERT_TRUE(host.board);
    EXPECT_TRUE(host.board->columnBlock);
    // An empty box copies nothing.
    host.board.reset();
    core.selectBox({0, 2}, {2, 2});
    core.execCommand(cmd::kCopy);
    EXPECT_FALSE(host.board);

    load("0123\r\n01\r\nlast", {0, 3});
    host.board = ClipboardText{"XX\r\nYY\r\nZZ\r\nWW", true};
    core.execCommand(cmd::kPaste);
    // Each clipboard line goes in at column 3 of successive rows. The short row "01" is padded
    // with one space to reach that column, and the line past the last row becomes a new row padded
    // with three spaces.
    EXPECT_EQ(doc().text(), "012XX3\r\n01 YY\r\nlasZZt\r\n   WW");
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "0123\r\n01\r\nlast");
}

TEST_F(SelectionTest, BoxCutDeletesEveryRowsColumns) {
    load("abcdef\r\nabcdef", {0, 0});
    core.selectBox({0, 1}, {1, 3});
    core.execCommand(cmd::kCut);
    EXPECT_EQ(doc().text(), "adef\r\nadef");
    // After the cut the caret sits at the box's top-left corner.
    EXPECT_EQ(core.caret(), (LogicalPos{0, 1}));
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "abcdef\r\nabcdef");
}

TEST_F(SelectionTest, PasteReplacesTheSelectionAsOneStep) {
    load("hello world", {0, 0});
    host.board = ClipboardText{"bye\r\nnow", false};
    core.selectRange({0, 0}, {0, 5});
    core.execCommand(cmd::kPaste);
    EXPECT_EQ(doc().text(), "bye\r\nnow world");
    // The caret ends after the pasted text, on its last line.
    EXPECT_EQ(core.caret(), (LogicalPos{1, 3}));
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "hello world");
    host.clipboardOpens = false;
    core.execCommand(cmd::kSelectAll);
    core.execCommand(cmd::kCut);
    EXPECT_EQ(doc().text(), "hello world") << "a cut whose copy failed deletes nothing";
}

TEST_F(SelectionTest, WrapModeChangeKeepsTheSelectedText) {
    load(std::string(30, 'a') + "bbb", {0, 0});
    core.selectRange({0, 28}, {0, 32});
    core.execCommand(cmd::kWrapColumns);
    settings.marginNormal = settings.marginQuote = 16;
    core.rewrapAll();
    // At a 16-column margin, 33 bytes give rows of 16, 16 and 1.
    EXPECT_EQ(core.rows().viewLineCount(), 3u);
    // Rewrapping changes the rows, but the selection still covers the same bytes, 28 to 32.
    EXPECT_EQ(core.selectedText(), "aabb");
}

}  // namespace
}  // namespace tolvar::quillo
