// Conversion commands, the go-to-line dialog, the context menu and the find dialogs.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include "editor/core/editor_commands.h"
#include "editor/ui/edit_dialogs.h"
#include "editor/ui/tests/edit_fixture.h"

namespace tolvar::quillo {
namespace {

using testing::EditFixture;

// Converting the selection to full width turns each half-width katakana (with its voiced mark)
// into one full-width character, the space into a full-width space and the letters into full-width
// letters. Undo restores the original, and in read-only mode the command only beeps.
TEST(EditTools, ConversionCommandsReplaceTheSelection) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("ﾊﾟｿｺﾝ abc");
    e.ExecCommand(cmd::kSelectAll);
    e.ExecCommand(cmd::kToFullWidth);
    EXPECT_EQ(e.Text(), "パソコン　ａｂｃ");
    e.ExecCommand(cmd::kUndo);
    EXPECT_EQ(e.Text(), "ﾊﾟｿｺﾝ abc");
    e.setReadOnly(true);
    e.ExecCommand(cmd::kSelectAll);
    e.ExecCommand(cmd::kToFullWidth);
    EXPECT_EQ(f.prompts.beeps, 1);
}

TEST(EditTools, GoToLineMovesOrBeeps) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("a\r\nb\r\nc");
    e.show();
    // Runs the go-to-line dialog once. It opens holding the caret's 1-based row, takes the number
    // and the logical flag, and is deleted after accept so that the next findChild finds the new
    // dialog.
    const auto jump = [&](const QString& number, bool logical) {
        e.ExecCommand(cmd::kJump);
        auto* dialog = e.findChild<JumpDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLineEdit*>("lineNumber")->text(), QString::number(e.GetCaretPos(true).v + 1));
        dialog->findChild<QLineEdit*>("lineNumber")->setText(number);
        dialog->findChild<QCheckBox*>("logical")->setChecked(logical);
        dialog->accept();
        delete dialog;
    };
    jump("3", true);
    EXPECT_EQ(e.GetCaretPos(true), (VH{2, 0}));
    // Row 0, and row 4 of a three-row text, are refused with a beep, and the caret stays on row 2.
    jump("0", true);
    EXPECT_EQ(f.prompts.beeps, 1);
    jump("4", false);
    EXPECT_EQ(f.prompts.beeps, 2);
    EXPECT_EQ(e.GetCaretPos(true), (VH{2, 0}));
}

TEST(EditTools, ContextMenuFollowsTheStatusAndNamesTheKeys) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("abc");
    // The menu's actions carry their command ids in their data. Copy is disabled because nothing
    // is selected, its text lists its keys after a tab, and triggering an action runs its command.
    std::unique_ptr<QMenu> menu(e.buildContextMenu());
    QAction* copy = nullptr;
    QAction* readOnly = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == cmd::kCopy) copy = action;
        if (action->data().toInt() == cmd::kToggleReadOnly) readOnly = action;
    }
    ASSERT_TRUE(copy && readOnly);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(copy->text(), "コピー\tCtrl+C, Ctrl+Ins");
    readOnly->trigger();
    EXPECT_TRUE(e.ReadOnly());
}

TEST(EditTools, FindAndReplaceDialogsKeepTheirHistory) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("one two one");
    // Each find selects the next match forward from the caret. Past the last match it fails and
    // shows a single message naming the text.
    EXPECT_TRUE(e.findFromDialog("one", false, true));
    EXPECT_EQ(e.SelStart(), 0);
    EXPECT_TRUE(e.findFromDialog("one", false, true));
    EXPECT_EQ(e.SelStart(), 8);
    EXPECT_FALSE(e.findFromDialog("one", false, true));
    ASSERT_EQ(f.prompts.messages.size(), 1u);
    EXPECT_EQ(f.prompts.messages[0], "現在位置より下には one は見つかりませんでした");
    EXPECT_EQ(e.replaceAllFromDialog("one", "1", false), 2u);
    EXPECT_EQ(e.Text(), "1 two 1");
    // The replace dialog opens holding the last find and replace strings.
    e.ExecCommand(cmd::kReplace);
    auto* dialog = e.findChild<ReplaceDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QComboBox*>("findText")->currentText(), "one");
    EXPECT_EQ(dialog->findChild<QComboBox*>("replaceText")->currentText(), "1");
    delete dialog;
}

}  // namespace
}  // namespace tolvar::quillo
