/*
 * Drives EditorCore through the recording fixture. Each test loads a text and a caret, then types
 * with typeText or typeByte or runs commands with execCommand, and checks the document text, the
 * caret, the beep count, the clipboard or the shown messages. Undo is run after edits to count how
 * many steps each edit recorded. RowCommandsTest sets a 16-column wrap so that one line spans
 * three rows, which lets row commands be told apart from line commands. Double-byte text is built
 * with sj, so the document holds code page 932 bytes and columns count bytes.
 */
#include <gtest/gtest.h>

#include "editor/core/editor_commands.h"
#include "editor/tests/commands_test_host.h"

namespace tolvar::quillo {
namespace {

using testing::sj;
using CommandsTest = testing::EditorFixture;

// Replacing the selection and inserting the X form a single undo step: one undo restores the text
// and leaves nothing else to undo.
TEST_F(CommandsTest, TypingOverASelectionUndoesInOneStep) {
    load("hello world", {0, 0});
    core.selectRange({0, 0}, {0, 5});
    core.typeText("X");
    EXPECT_EQ(doc().text(), "X world");
    EXPECT_EQ(core.caret(), (LogicalPos{0, 1}));
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "hello world");
    EXPECT_FALSE(doc().canUndo());
}

TEST_F(CommandsTest, TypingAssemblesDoubleByteCharactersAndRefusesControls) {
    load("", {0, 0});
    core.typeText(sj("漢") + "a\r\t");
    // The typed "\r" went in as a CR+LF pair and the tab as typed; control byte 0x01 is refused
    // with a beep until allowCtrlChars is set.
    core.typeByte(0x01);
    EXPECT_EQ(host.beeps, 1);
    settings.allowCtrlChars = true;
    core.typeByte(0x01);
    EXPECT_EQ(doc().text(), sj("漢") + "a\r\n\t\x01");
    // Byte 8 works as backspace: the three remove the 0x01, the tab and the whole CR+LF pair, and
    // the two-byte character stays whole.
    core.typeByte(8);
    core.typeByte(8);
    core.typeByte(8);
    EXPECT_EQ(doc().text(), sj("漢") + "a");
}

TEST_F(CommandsTest, OverwriteReplacesAndEnterMovesDown) {
    load("abc\r\ndef", {0, 1});
    settings.overwrite = true;
    // From column 1, X and Y replace b and c, and Z and W are added once the line end is reached,
    // so the line end itself is never overwritten.
    core.typeText("XYZW");
    EXPECT_EQ(doc().text(), "aXYZW\r\ndef");
    core.typeText("\r");
    EXPECT_EQ(core.caret(), (LogicalPos{1, 0}));
    core.typeText("\r");
    EXPECT_EQ(doc().text(), "aXYZW\r\n\r\ndef") << "on the last row Enter splits";
    // Each typed character is its own undo step: the four undos take back the split, W, Z and Y,
    // and undoing Y also brings back the c it overwrote.
    core.execCommand(cmd::kUndo);
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "aXYZ\r\ndef");
    core.execCommand(cmd::kUndo);
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "aXc\r\ndef") << "an overwritten character comes back with its typing";
}

TEST_F(CommandsTest, ReadOnlyRefusesEveryEditingCommandWithABeep) {
    load("abc def\r\nline two", {0, 1});
    host.board = ClipboardText{"keep", false};
    core.typeText("x");  // something to undo: read-only alone refuses it
    // Undo is available before read-only is set, so its kUnavailable status in the loop comes from
    // read-only alone.
    ASSERT_EQ(core.queryStatus(cmd::kUndo), cmd::kAvailable);
    settings.readOnly = true;
    for (int id : {cmd::kDelete, cmd::kBackspace, cmd::kDeleteToRowEnd, cmd::kDeleteRow, cmd::kCutRow,
                   cmd::kDeleteWord, cmd::kInsertLineAbove, cmd::kInsertLineBelow, cmd::kPaste, cmd::kUndo}) {
        SCOPED_TRACE(id);
        const int beeps = host.beeps;
        EXPECT_EQ(core.queryStatus(id), cmd::kUnavailable);
        core.execCommand(id);
        EXPECT_EQ(host.beeps, beeps + 1);
    }
    // Typing is refused as well, and the clipboard still holds "keep" after the loop's paste and
    // cut-row attempts.
    core.typeText("y");
    EXPECT_EQ(doc().text(), "axbc def\r\nline two");
    EXPECT_EQ(host.board->text, "keep");
    // The interface's SelText still writes.
    core.replaceSelection("!");
    // With no selection the text goes in at the caret, which sits at column 2 after the typed x.
    EXPECT_EQ(doc().text(), "ax!bc def\r\nline two");
}

TEST_F(CommandsTest, RowsKeepTheGoalColumnUntilAnotherActionEnds) {
    load("abcdef\r\nab\r\nabcdef\r\nabcdef", {0, 5});
    // Every step ends its action, so the goal column carries over only because row moves keep it
    // between actions.
    const auto run = [&](int id) {
        core.execCommand(id);
        core.endAction();
        return core.caret();
    };
    core.endAction();
    // Row 1 is two characters long, so the caret stops at column 2 while the goal stays at 5.
    EXPECT_EQ(run(cmd::kRowDown), (LogicalPos{1, 2}));
    EXPECT_EQ(run(cmd::kRowDown), (LogicalPos{2, 5})) << "back at the goal column";
    EXPECT_EQ(run(cmd::kRowUp), (LogicalPos{1, 2}));
    EXPECT_EQ(run(cmd::kCopy), (LogicalPos{1, 2})) << "any other action takes the caret's column";
    EXPECT_EQ(run(cmd::kRowDown), (LogicalPos{2, 2}));
    EXPECT_EQ(run(cmd::kSelectRowDown), (LogicalPos{3, 2}));
    EXPECT_TRUE(core.selection().exists);
    // Moving to the line end makes column 6 the goal, so the page-up that follows lands at column
    // 6 on row 2.
    EXPECT_EQ(run(cmd::kLineEnd), (LogicalPos{3, 6}));
    EXPECT_EQ(run(cmd::kPageUp), (LogicalPos{2, 6})) << "a page of the host's one row";
}

TEST_F(CommandsTest, QueryStatusFollowsStateAndModes) {
    load("abc", {0, 0});
    // An id the core does not handle reports kUnknown; the current wrap mode reports kChecked
    // rather than kAvailable.
    EXPECT_EQ(core.queryStatus(12345), cmd::kUnknown);
    EXPECT_EQ(core.queryStatus(cmd::kRowDown), cmd::kAvailable);
    EXPECT_EQ(core.queryStatus(cmd::kCopy), cmd::kUnavailable);
    EXPECT_EQ(core.queryStatus(cmd::kUndo), cmd::kUnavailable);
    EXPECT_EQ(core.queryStatus(cmd::kWrapNone), cmd::kChecked);
    core.selectRange({0, 0}, {0, 2});
    EXPECT_EQ(core.queryStatus(cmd::kCopy), cmd::kAvailable);
    EXPECT_EQ(core.queryStatus(cmd::kRemoveLineEnds), cmd::kAvailable);
    EXPECT_EQ(core.queryStatus(cmd::kInsertWrapLineEnds), cmd::kUnavailable) << "needs wrapping";
    core.execCommand(cmd::kWrapColumns);
    EXPECT_EQ(core.queryStatus(cmd::kInsertWrapLineEnds), cmd::kAvailable);
    EXPECT_EQ(core.queryStatus(cmd::kWrapColumns), cmd::kChecked);
    EXPECT_EQ(core.queryStatus(cmd::kWrapNone), cmd::kAvailable);
    // Toggling read-only twice returns to writable, and in between the toggle reports kChecked.
    core.execCommand(cmd::kToggleReadOnly);
    EXPECT_EQ(core.queryStatus(cmd::kToggleReadOnly), cmd::kChecked);
    core.execCommand(cmd::kToggleReadOnly);
    EXPECT_FALSE(settings.readOnly);
    // A fresh fixture's clipboard is empty, so paste is unavailable.
    EXPECT_EQ(core.queryStatus(cmd::kPaste), cmd::kUnavailable) << "empty clipboard";
}

struct RowCommandsTest : CommandsTest {
    void SetUp() override {
        settings.wrapMode = LineWrap::Columns;
        settings.marginNormal = settings.marginQuote = 16;
        settings.wordWrap = false;
        // Line 0 wraps into three rows: 16 a, 16 b, 4 c.
        load(std::string(16, 'a') + std::string(16, 'b') + "cccc\r\nnext");
    }
};

TEST_F(RowCommandsTest, DeleteRowOnAWrappedRowKeepsTheLineEnd) {
    // Column 20 lies on the second row (columns 16 to 31), so only the b's go; the line end sits
    // after the third row and stays.
    core.moveCaret({0, 20});
    core.execCommand(cmd::kDeleteRow);
    EXPECT_EQ(doc().text(), std::string(16, 'a') + "cccc\r\nnext");
    // The caret moves to the start of the deleted row, which the c's now occupy.
    EXPECT_EQ(core.caret(), (LogicalPos{0, 16}));
    // On the last row of the line the line end goes too.
    core.execCommand(cmd::kDeleteRow);
    EXPECT_EQ(doc().text(), std::string(16, 'a') + "next");
    // The last row of the document keeps the line end before it.
    load("one\r\ntwo", {1, 1});
    core.execCommand(cmd::kDeleteRow);
    // The last line has no line end of its own, so deleting its row leaves the CR+LF that came
    // before it.
    EXPECT_EQ(doc().text(), "one\r\n");
}

TEST_F(RowCommandsTest, CutRowCopiesItWithItsLineEnd) {
    // Column 33 lies on the third row (columns 32 to 35), the row that carries the line end.
    core.moveCaret({0, 33});
    core.execCommand(cmd::kCutRow);
    ASSERT_TRUE(host.board);
    EXPECT_EQ(host.board->text, "cccc\r\n");
    EXPECT_FALSE(host.board->columnBlock);
    EXPECT_EQ(doc().text(), std::string(16, 'a') + std::string(16, 'b') + "next");
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), std::string(16, 'a') + std::string(16, 'b') + "cccc\r\nnext");
    // A clipboard that cannot be opened keeps the row.
    host.clipboardOpens = false;
    // putClipboard fails here, so the document is left unchanged and still has two lines.
    core.execCommand(cmd::kCutRow);
    EXPECT_EQ(doc().lineCount(), 2u);
}

TEST_F(RowCommandsTest, DeleteToRowEndStopsAtTheWrap) {
    // Column 18 is two characters into the b row; the 14 b's after it go, and the deletion stops
    // at the wrap at column 32.
    core.moveCaret({0, 18});
    core.execCommand(cmd::kDeleteToRowEnd);
    EXPECT_EQ(doc().lineText(0), std::string(16, 'a') + "bb" + "cccc");
    EXPECT_EQ(core.caret(), (LogicalPos{0, 18}));
}

TEST_F(CommandsTest, DeleteWordTakesTheRunOfOneClass) {
    load("abc def", {0, 1});
    // The whole run around the caret goes, including the a before column 1, and the caret moves to
    // where the run started.
    core.execCommand(cmd::kDeleteWord);
    EXPECT_EQ(doc().text(), " def");
    EXPECT_EQ(core.caret(), (LogicalPos{0, 0}));
    load(sj("漢字かな"), {0, 2});
    // Column 2 is the first byte of the second kanji; both kanji go, and the kana, which belong to
    // another class, stay.
    core.execCommand(cmd::kDeleteWord);
    EXPECT_EQ(doc().text(), sj("かな"));
}

TEST_F(CommandsTest, InsertLineAboveAndBelow) {
    load("first\r\nlast", {1, 2});
    // On the last line the new line goes after the line's text, whatever the caret column, and the
    // caret moves to its start.
    core.execCommand(cmd::kInsertLineBelow);
    EXPECT_EQ(doc().text(), "first\r\nlast\r\n");
    EXPECT_EQ(core.caret(), (LogicalPos{2, 0}));
    core.moveCaret({0, 3});
    core.execCommand(cmd::kInsertLineAbove);
    EXPECT_EQ(doc().text(), "\r\nfirst\r\nlast\r\n");
    EXPECT_EQ(core.caret(), (LogicalPos{0, 0}));
}

TEST_F(CommandsTest, IndentAndUnindentSelectedLines) {
    settings.tabSpace = 4;
    load("a\r\n  b\r\n" + sj("　") + "\tc", {0, 0});
    core.selectRange({0, 0}, {2, 2});
    core.execCommand(cmd::kIndent);
    EXPECT_EQ(doc().text(), "\ta\r\n\t  b\r\n\t" + sj("　") + "\tc");
    core.selectRange({0, 0}, {2, 1});
    core.execCommand(cmd::kUnindent);
    core.execCommand(cmd::kUnindent);
    EXPECT_EQ(doc().text(), "a\r\nb\r\nc") << "blanks of one tab stop per step";
    // Three undos take back the two unindents and the indent.
    core.execCommand(cmd::kUndo);
    core.execCommand(cmd::kUndo);
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "a\r\n  b\r\n" + sj("　") + "\tc");
    // Without a selection of several lines the tab is typed.
    core.moveCaret({0, 1});
    core.execCommand(cmd::kIndent);
    // The caret at column 1 of "a" gets a typed tab.
    EXPECT_EQ(doc().lineText(0), "a\t");
}

TEST_F(CommandsTest, LoneCrAndLfCommandsSetTheSplitLinesKind) {
    load("abcd", {0, 2});
    // A CR followed by an LF at the same place ends up as a single CR+LF pair between ab and cd.
    core.execCommand(cmd::kInsertCr);
    core.execCommand(cmd::kInsertLf);
    EXPECT_EQ(doc().text(), "ab\r\ncd");
}

TEST_F(CommandsTest, WrapLineEndsAreInsertedAndRemovedAsOneUndoEach) {
    settings.wrapMode = LineWrap::Columns;
    settings.marginNormal = settings.marginQuote = 16;
    load("aaaa bbbb cccc dddd eeee\nfoo\r\n\r\npara two is long enough to wrap", {0, 0});
    core.selectRange({0, 0}, {1, 3});
    core.execCommand(cmd::kInsertWrapLineEnds);
    EXPECT_EQ(doc().text(), "aaaa bbbb cccc \ndddd eeee\nfoo\r\n\r\npara two is long enough to wrap");
    core.selectRange({0, 0}, {0, 3});
    core.execCommand(cmd::kRemoveLineEnds);
    EXPECT_EQ(doc().text(), "aaaa bbbb cccc dddd eeee\nfoo\r\n\r\npara two is long enough to wrap");
    // Empty lines stay; every join of one command undoes at once.
    core.execCommand(cmd::kSelectAll);
    core.execCommand(cmd::kRemoveLineEnds);
    EXPECT_EQ(doc().text(), "aaaa bbbb cccc dddd eeeefoo\r\n\r\npara two is long enough to wrap");
    // A single undo takes back every join that the select-all removal made.
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "aaaa bbbb cccc dddd eeee\nfoo\r\n\r\npara two is long enough to wrap");
    // These undo the earlier removal and then the insertion, so the text passes through its
    // wrapped form and returns to what was loaded.
    core.execCommand(cmd::kUndo);
    core.execCommand(cmd::kUndo);
    EXPECT_EQ(doc().text(), "aaaa bbbb cccc dddd eeee\nfoo\r\n\r\npara two is long enough to wrap");
}

TEST_F(CommandsTest, CharacterCodeMessage) {
    // The lone CR makes "b" and "c" separate rows, so row 2 exists and holds only c.
    load(sj("あ") + "A\r\nb\rc", {0, 0});
    const auto shown = [&](LogicalPos at) {
        core.moveCaret(at);
        core.execCommand(cmd::kCharacterCode);
        return host.messages.back();
    };
    // A double-byte character shows its Shift-JIS and JIS codes, a single byte shows its hex, and
    // a line end shows its name and bytes.
    EXPECT_EQ(shown({0, 0}), "あ\nShiftJIS: 82A0\nJIS: 2422");
    EXPECT_EQ(shown({0, 2}), "A\n41");
    EXPECT_EQ(shown({0, 3}), "CR+LF\n0D0A");
    EXPECT_EQ(shown({1, 1}), "CR\n0D");
    host.messages.clear();
    // Row 2 column 1 is the end of the document, after c, with no character or line end to show,
    // so no message appears.
    core.moveCaret({2, 1});
    core.execCommand(cmd::kCharacterCode);
    EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace tolvar::quillo
