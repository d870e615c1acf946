// Conversions, the go-to-line dialog, the context menu and the row colours.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include "editor/core/editor_commands.h"
#include "editor/ui/cp932_qstring.h"
#include "editor/ui/edit_dialogs.h"
#include "editor/ui/row_runs.h"
#include "editor/ui/tests/edit_fixture.h"
#include "editor/ui/width_convert.h"

namespace tolvar::quillo {
namespace {

using testing::EditFixture;

TEST(WidthConvert, VoicedMarksAndClasses) {
    const LeadByteTable lead(932);
    struct Case {
        const char* in;
        bool toFull;
        int mask;
        const char* out;
    };
    const Case cases[] = {
        {"ﾊﾟ", true, width_class::kAll, "パ"},
        {"ｳﾞ", true, width_class::kAll, "ヴ"},
        {"ﾜﾞ", true, width_class::kAll, "ワ゛"},
        {"ﾝﾞ", true, width_class::kAll, "ン゛"},
        {"ｶﾞｷﾞｯﾂﾞ", true, width_class::kAll, "ガギッヅ"},
        {"A1 漢", true, width_class::kAll, "Ａ１　漢"},
        {"ガ", false, width_class::kAll, "ｶﾞ"},
        {"ぱッ", false, width_class::kAll, "ﾊﾟｯ"},
        {"ＡＢＣあ", false, width_class::kAlnum, "ABCあ"},
        {"漢字", false, width_class::kAll, "漢字"},
        {"ｱA", true, width_class::kKatakana, "アA"},
    };
    for (const Case& c : cases) {
        const std::string in = toCp932(QString::fromUtf8(c.in));
        const std::string out = c.toFull ? toFullWidth(in, c.mask, lead) : toHalfWidth(in, c.mask, lead);
        EXPECT_EQ(fromCp932(out), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(RowRuns, LinksEndWhereTheirCharactersEnd) {
    const LeadByteTable lead(932);
    RunRules rules;
    const auto slotsOf = [&](std::string_view row) {
        std::string kinds;
        const auto runs = classifyRow(row, false, rules, lead);
        for (std::size_t i = 0; i < row.size(); ++i) kinds += static_cast<char>('0' + slotAt(runs, i));
        return kinds;
    };
    EXPECT_EQ(slotsOf("a http://x.y, b"), "005555555555000");
    EXPECT_EQ(slotsOf("to a@b.c now"), "000666660000");
    EXPECT_EQ(slotsOf("x abc@ y"), "00000000");
    std::vector<HiliteRule> list{{"ERR", 1, true, false, false, false}};
    rules.rules = &list;
    EXPECT_EQ(slotsOf("an err, errs"), "000999000000");
    EXPECT_TRUE(isQuoteLine("> quoted", rules, lead));
    EXPECT_TRUE(isQuoteLine("|bar", rules, lead));
    EXPECT_FALSE(isQuoteLine(" >", rules, lead));
}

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
    EXPECT_TRUE(e.findFromDialog("one", false, true));
    EXPECT_EQ(e.SelStart(), 0);
    EXPECT_TRUE(e.findFromDialog("one", false, true));
    EXPECT_EQ(e.SelStart(), 8);
    EXPECT_FALSE(e.findFromDialog("one", false, true));
    ASSERT_EQ(f.prompts.messages.size(), 1u);
    EXPECT_EQ(f.prompts.messages[0], "現在位置より下には one は見つかりませんでした");
    EXPECT_EQ(e.replaceAllFromDialog("one", "1", false), 2u);
    EXPECT_EQ(e.Text(), "1 two 1");
    e.ExecCommand(cmd::kReplace);
    auto* dialog = e.findChild<ReplaceDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QComboBox*>("findText")->currentText(), "one");
    EXPECT_EQ(dialog->findChild<QComboBox*>("replaceText")->currentText(), "1");
    delete dialog;
}

}  // namespace
}  // namespace tolvar::quillo
