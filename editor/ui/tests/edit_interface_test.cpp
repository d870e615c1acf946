// The control's interface: clamps, read-backs, error codes and positions.
#include <gtest/gtest.h>

#include "editor/core/editor_commands.h"
#include "editor/ui/tests/edit_fixture.h"

namespace tolvar::quillo {
namespace {

using testing::EditFixture;

// Each case pairs a setter with its getter through member pointers, stores a value outside the
// accepted range and reads back what was kept; for example a normal margin of 5 comes back as 16
// and one of 5000 as 1000, and a wrap mode of 7 as 2.
TEST(EditInterface, NumbersAreClampedAsTheyAreStored) {
    EditFixture f;
    Edit& e = f.edit;
    struct Case {
        void (Edit::*set)(long);
        long (Edit::*get)() const;
        long given, expected;
    };
    const Case cases[] = {
        {&Edit::setMarginNormal, &Edit::MarginNormal, 5, 16},   {&Edit::setMarginNormal, &Edit::MarginNormal, 5000, 1000},
        {&Edit::setMarginQuote, &Edit::MarginQuote, 3, 16},     {&Edit::setTabSpace, &Edit::TabSpace, 20, 16},
        {&Edit::setWrapMode, &Edit::WrapMode, -3, 0},           {&Edit::setWrapMode, &Edit::WrapMode, 7, 2},
        {&Edit::setHiliteTag, &Edit::HiliteTag, -9, -1},        {&Edit::setHiliteTag, &Edit::HiliteTag, 9, 4},
        {&Edit::setKanjiRead, &Edit::KanjiRead, 8, 3},          {&Edit::setSaveCrLf, &Edit::SaveCrLf, -1, 0},
    };
    for (const Case& c : cases) {
        (e.*c.set)(c.given);
        EXPECT_EQ((e.*c.get)(), c.expected) << "given " << c.given;
    }
    // Unlike the out-of-range values above, a tab space of 0 is not raised to the minimum: the
    // earlier 4 stays.
    e.setTabSpace(4);
    e.setTabSpace(0);  // ignored
    EXPECT_EQ(e.TabSpace(), 4);
    e.setLineSpace(40);
    EXPECT_EQ(e.LineSpace(), 30);
    // A tag marker keeps only its first character, and an empty marker stays empty.
    e.setTagLeft("<<");
    EXPECT_EQ(e.TagLeft(), "<");
    e.setTagLeft("");
    EXPECT_EQ(e.TagLeft(), "");
    // A 40-character font name is cut to 31 characters.
    e.setFontName(QString(40, 'x'));
    EXPECT_EQ(e.FontName().size(), 31);
}

TEST(EditInterface, ArraysAndInvalidValuesAreRefused) {
    EditFixture f;
    Edit& e = f.edit;
    // A single string where an array is wanted, or a list whose entry is not a number, is refused
    // with kInvalidArg.
    EXPECT_EQ(e.setTextColors(QVariant(QStringLiteral("red"))), hresult::kInvalidArg);
    EXPECT_EQ(e.setBackColors(QVariantList{QStringLiteral("x")}), hresult::kInvalidArg);
    // Twenty entries are given, but only the first 15 slots are kept, so the last one kept holds
    // 14.
    QVariantList many;
    for (int i = 0; i < 20; ++i) many << i;
    EXPECT_EQ(e.setTextColors(many), hresult::kOk);
    const QVariantList back = e.TextColors().toList();
    ASSERT_EQ(back.size(), 15);
    EXPECT_EQ(back[14].toInt(), 14);
    // A list shorter than the slots sets only the entries it holds: slot 0 becomes true and slot 1
    // reads false.
    EXPECT_EQ(e.setUnderlines(QVariantList{1}), hresult::kOk);
    EXPECT_TRUE(e.Underlines().toList()[0].toBool());
    EXPECT_FALSE(e.Underlines().toList()[1].toBool());

    // Negative positions are refused with kInvalidPropertyValue, not clamped.
    EXPECT_EQ(e.SetCaretPos(true, -1, 0), hresult::kInvalidPropertyValue);
    EXPECT_EQ(e.SetScrollPos(0, -1), hresult::kInvalidPropertyValue);
    EXPECT_EQ(e.setSelStart(-2), hresult::kInvalidPropertyValue);
    EXPECT_EQ(e.setSelLength(-1), hresult::kInvalidPropertyValue);
    // An unknown command id gives no status at all, and copy with nothing selected reports
    // unavailable.
    EXPECT_FALSE(e.QueryStatus(12345).has_value());
    EXPECT_EQ(e.QueryStatus(cmd::kCopy), cmd::kUnavailable);
}

// Serial positions count each line's own end: "\r\n" takes two, "\n" or "\r" one. In "ab\nc\rd"
// row 1 starts at 3 (a, b, \n) and row 2 at 5, so (2, 1) is 6, and serial 5 maps back to (2, 0).
TEST(EditInterface, SerialPositionsCountEachLinesOwnEnd) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("ab\r\nc");
    EXPECT_EQ(e.LogicalToSerial(1, 0), 4);
    e.setText("ab\nc\rd");
    EXPECT_EQ(e.LogicalToSerial(1, 0), 3);
    EXPECT_EQ(e.LogicalToSerial(2, 1), 6);
    EXPECT_EQ(e.SerialToLogical(5), (VH{2, 0}));
    EXPECT_EQ(e.GetLines(true), 3);
    // The logical line's text includes its own end, and a row past the last gives an empty string.
    EXPECT_EQ(e.GetLineText(true, 0, true), "ab\n");
    EXPECT_EQ(e.GetLineText(true, 9, true), "");
    ASSERT_EQ(e.SetCaretPos(true, 2, 1), hresult::kOk);
    EXPECT_EQ(e.LineIndex(true, -1), 5);
    EXPECT_EQ(e.LineFromChar(true, -1), 2);
}

// Positions count bytes, with each kanji taking two. Start 2 therefore skips 漢, and length 7
// covers 字 (2), abc (3) and \r\n (2).
TEST(EditInterface, SelectionMembersWorkInSerialBytes) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("漢字abc\r\ndef");
    ASSERT_EQ(e.setSelStart(2), hresult::kOk);
    ASSERT_EQ(e.setSelLength(7), hresult::kOk);
    EXPECT_EQ(e.SelText(), "字abc\r\n");
    EXPECT_EQ(e.SelStart(), 2);
    EXPECT_EQ(e.SelLength(), 7);
    // A box selection has no single serial length, so SelLength reports -1.
    e.core().selectBox({0, 1}, {1, 3});
    EXPECT_EQ(e.SelLength(), -1);
}

// Read-only refuses typing and the delete-row command with one beep each, while SelText still
// writes.
TEST(EditInterface, ReadOnlyRefusesTypingButNotSelText) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("abc");
    e.ExecCommand(cmd::kToggleReadOnly);
    EXPECT_TRUE(e.ReadOnly());
    EXPECT_EQ(e.QueryStatus(cmd::kToggleReadOnly), cmd::kChecked);
    e.ExecCommand(cmd::kToggleReadOnly);
    EXPECT_FALSE(e.ReadOnly());

    e.setReadOnly(true);
    e.core().typeText("x");
    e.ExecCommand(cmd::kDeleteRow);
    EXPECT_EQ(e.Text(), "abc");
    EXPECT_EQ(f.prompts.beeps, 2);
    e.setSelText("xy");
    EXPECT_EQ(e.Text(), "xyabc");
}

// Before NeedEvents, moving the caret, setting text and editing fire none of the three signals.
// After it, one caret move gives one caret signal and one typed character gives one modified
// signal.
TEST(EditInterface, EventsFireOnlyWhenRequested) {
    EditFixture f;
    Edit& e = f.edit;
    int caret = 0, changes = 0, modified = 0;
    QObject::connect(&e, &Edit::OnCaretMoved, [&] { ++caret; });
    QObject::connect(&e, &Edit::Change, [&] { ++changes; });
    QObject::connect(&e, &Edit::OnModified, [&](bool) { ++modified; });
    e.setText("abc");
    e.ExecCommand(32792);  // right
    EXPECT_EQ(caret + changes + modified, 0);
    e.NeedEvents(need_event::kCaretMoved | need_event::kChange | need_event::kModified);
    e.ExecCommand(32792);
    e.core().typeText("x");
    EXPECT_EQ(caret, 1);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(modified, 1);
}

// Items are numbered from 1. SaveProperties writes to the shared registry, and a second control
// built on it picks the values up with LoadProperties; a key with nothing saved gives kFalse.
TEST(EditInterface, ListsRoundTripAndPersist) {
    EditFixture f;
    Edit& e = f.edit;
    HiliteList rules;
    rules.Add({"abc", false, false, false, true, 2});
    e.setHiliteList(rules);
    FaceList words;
    words.Add({"ワード", false});
    e.setFaceList(words);
    ASSERT_EQ(e.HiliteList().Count(), 1);
    EXPECT_EQ(e.HiliteList().Item(1)->String, "ABC");  // held upper-cased when case does not matter
    EXPECT_FALSE(e.HiliteList().Item(2).has_value());
    EXPECT_EQ(e.AccelList().Count(), 78);
    e.setMarginNormal(40);
    EXPECT_EQ(e.SaveProperties(), hresult::kOk);

    // Built on the same registry, so it reads what the first control saved.
    Edit other(f.registry);
    EXPECT_EQ(other.MarginNormal(), 80);  // a new control starts from the defaults
    EXPECT_EQ(other.LoadProperties(), hresult::kOk);
    EXPECT_EQ(other.MarginNormal(), 40);
    EXPECT_EQ(other.FaceList().Item(1)->String, "ワード");
    EXPECT_FALSE(other.FaceList().Item(1)->Enable);
    other.setRegKey("Software\\Elsewhere");
    EXPECT_EQ(other.LoadProperties(), hresult::kFalse);
}

}  // namespace
}  // namespace tolvar::quillo
