// What the core asks before it runs a command: text changes are refused with
// a beep while read-only and run otherwise, the line-end tools run only when
// available, and what the face runs is left to it.
#include <gtest/gtest.h>

#include "editor/core/editor_commands.h"
#include "editor/tests/commands_test_host.h"

namespace tolvar::quillo {
namespace {

using CommandGates = testing::EditorFixture;

// Lines led by tabs, ending in CR+LF, plus a last line with no line end, so that indenting, row
// deletion, line-break and paste commands each have something to change.
constexpr std::string_view kText = "\tabc def\r\n\tline two\r\nthree";

// Each of these changes the text when run writable with the selection below; the first test counts
// on that, expecting the text to differ afterwards.
constexpr int kTextChanges[] = {cmd::kCut,          cmd::kPaste,           cmd::kInsertLineBreak, cmd::kInsertCr,
                                cmd::kInsertLf,     cmd::kDelete,          cmd::kBackspace,       cmd::kDeleteToRowEnd,
                                cmd::kDeleteRow,    cmd::kCutRow,          cmd::kDeleteWord,      cmd::kInsertLineAbove,
                                cmd::kInsertLineBelow, cmd::kIndent,       cmd::kUnindent};

TEST_F(CommandGates, TextChangesAreRefusedWithABeepWhileReadOnlyAndRunOtherwise) {
    for (const bool readOnly : {true, false}) {
        for (const int id : kTextChanges) {
            SCOPED_TRACE(::testing::Message() << "command " << id << (readOnly ? " read-only" : " writable"));
            // Writable first, so load and selectRange set up the same state each round; read-only
            // is switched on only just before the command runs.
            settings.readOnly = false;
            load(kText, {0, 2});
            core.selectRange({0, 2}, {1, 3});
            // A known clipboard shows that cut and cut-row copied nothing while read-only, and
            // gives paste something to insert.
            host.board = ClipboardText{"keep", false};
            settings.readOnly = readOnly;
            const int beeps = host.beeps;
            // True means the core took the command, whether it ran it or refused it with a beep.
            EXPECT_TRUE(core.execCommand(id));
            if (readOnly) {
                EXPECT_EQ(host.beeps, beeps + 1);
                EXPECT_EQ(doc().text(), kText);
                EXPECT_EQ(host.board->text, "keep");
            } else {
                EXPECT_EQ(host.beeps, beeps);
                EXPECT_NE(doc().text(), kText);
            }
        }
    }
}

TEST_F(CommandGates, LineEndToolsRunOnlyWhenAvailableAndNeverBeep) {
    for (const int id : {cmd::kRemoveLineEnds, cmd::kInsertWrapLineEnds}) {
        SCOPED_TRACE(id);
        settings.readOnly = false;
        load("abc\r\ndef\r\nghi", {0, 0});
        // Column wrapping must be on before insert-wrap-line-ends counts as available.
        core.execCommand(cmd::kWrapColumns);
        core.selectRange({0, 1}, {1, 2});
        settings.readOnly = true;
        // Refused while read-only, yet still reported as taken, with no beep.
        EXPECT_TRUE(core.execCommand(id));
        EXPECT_EQ(doc().text(), "abc\r\ndef\r\nghi") << "read-only";
        // With nothing selected, neither tool runs, even when the document is writable.
        core.cancelSelection();
        settings.readOnly = false;
        EXPECT_TRUE(core.execCommand(id));
        EXPECT_EQ(doc().text(), "abc\r\ndef\r\nghi") << "nothing selected";
        EXPECT_EQ(host.beeps, 0);
    }
    // After the loop the document is writable and still wrapped, so a selection makes
    // remove-line-ends available and it joins the lines.
    core.selectRange({0, 1}, {1, 2});
    EXPECT_TRUE(core.execCommand(cmd::kRemoveLineEnds));
    EXPECT_NE(doc().text(), "abc\r\ndef\r\nghi") << "available: it runs";
}

TEST_F(CommandGates, TheFaceRunsWhatTheCoreDoesNot) {
    load(kText, {0, 0});
    for (const int id : {cmd::kFind, cmd::kReplace, cmd::kProperties, cmd::kJump, cmd::kTimeDate, cmd::kDateTime,
                         cmd::kConvertDialog, cmd::kUpperCase, cmd::kToHalfWidth, cmd::kCopyLink, cmd::kOpenLink,
                         cmd::kInputMethod, cmd::kReconvert, 12345}) {
        // False leaves the command to the face; 12345 is an id the core does not know.
        EXPECT_FALSE(core.execCommand(id)) << id;
    }
    EXPECT_EQ(doc().text(), kText);
    EXPECT_EQ(host.beeps, 0);
}

}  // namespace
}  // namespace tolvar::quillo
