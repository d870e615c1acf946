// Keyboard and mouse against the widget on the offscreen platform.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include "editor/core/editor_commands.h"
#include "editor/ui/tests/edit_fixture.h"

namespace tolvar::quillo {
namespace {

using testing::EditFixture;

// Finds the middle of the cell at (row, column): halfway between that cell's top-left device point
// and the next row's and column's. A click there lands inside the character rather than on a
// border.
QPoint cellCentre(const Edit& e, long row, long column) {
    const VH at = e.ViewToDev(row, column);
    const VH next = e.ViewToDev(row + 1, column + 1);
    return QPoint(static_cast<int>((at.h + next.h) / 2), static_cast<int>((at.v + next.v) / 2));
}

// F8 starts a selection that Down extends by whole rows. Pressing F8 again ends it, leaving the
// caret where the extension reached, at (2, 0).
TEST(EditKeys, F8ThenDownTwiceSelectsTwoRows) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("one\r\ntwo\r\nthree\r\nfour");
    e.show();
    QTest::keyClick(&e, Qt::Key_F8);
    QTest::keyClick(&e, Qt::Key_Down);
    QTest::keyClick(&e, Qt::Key_Down);
    EXPECT_EQ(e.SelText(), "one\r\ntwo\r\n");
    QTest::keyClick(&e, Qt::Key_F8);
    EXPECT_EQ(e.SelLength(), 0);
    EXPECT_EQ(e.GetCaretPos(true), (VH{2, 0}));
}

TEST(EditKeys, TypingMovementAndTheTable) {
    EditFixture f;
    Edit& e = f.edit;
    e.show();
    QTest::keyClicks(&e, "abc");
    QTest::keyClick(&e, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&e, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(e.SelText(), "bc");
    QTest::keyClick(&e, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);  // upper case
    EXPECT_EQ(e.Text(), "aBC");
    QTest::keyClick(&e, Qt::Key_Home);
    // Home, then Return and Tab, put a line break and a tab before "aBC". A single Ctrl+Z undoes
    // only the tab.
    QTest::keyClick(&e, Qt::Key_Return);
    QTest::keyClick(&e, Qt::Key_Tab);
    EXPECT_EQ(e.Text(), "\r\n\taBC");
    QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.Text(), "\r\naBC");
    // Columns are remembered through shorter rows.
    e.setText("abcdef\r\nab\r\nabcdef");
    // From column 5, Down passes through the two-character row and lands back on column 5 in the
    // third row.
    e.SetCaretPos(true, 0, 5);
    QTest::keyClick(&e, Qt::Key_Down);
    QTest::keyClick(&e, Qt::Key_Down);
    EXPECT_EQ(e.GetCaretPos(true), (VH{2, 5}));
}

// A double-click selects one run of a single character class: the kanji run stops at the kana, and
// the kana run stops at the Latin letters.
TEST(EditMouse, DoubleClickTakesOneCharacterClass) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("漢字かなabc");
    e.show();
    QTest::mouseDClick(e.viewport(), Qt::LeftButton, {}, cellCentre(e, 0, 1));
    EXPECT_EQ(e.SelText(), "漢字");
    QTest::mouseDClick(e.viewport(), Qt::LeftButton, {}, cellCentre(e, 0, 5));
    EXPECT_EQ(e.SelText(), "かな");
}

TEST(EditMouse, GutterClickSelectsRowsAndDraggingAddsRows) {
    EditFixture f;
    Edit& e = f.edit;
    e.setShowLineNumber(true);
    e.setText("one\r\ntwo\r\nthree\r\nfour");
    e.show();
    // With line numbers shown, x = 2 falls in the gutter. A click there selects the whole row
    // together with its line end.
    const QPoint gutter(2, cellCentre(e, 1, 0).y());
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, gutter);
    EXPECT_EQ(e.SelText(), "two\r\n");
    QTest::mousePress(e.viewport(), Qt::LeftButton, {}, gutter);
    // A move with the left button held is built and sent by hand, so the viewport sees a drag
    // between press and release.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, cellCentre(e, 2, 0).y()), e.viewport()->mapToGlobal(QPointF(2, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.viewport(), &move);
    QTest::mouseRelease(e.viewport(), Qt::LeftButton, {}, QPoint(2, cellCentre(e, 2, 0).y()));
    EXPECT_EQ(e.SelText(), "two\r\nthree\r\n");
}

// An Alt drag from cell (0, 1) to cell (2, 4) makes a box of columns 1 to 3 over three rows.
// Copying puts its rows on the clipboard joined by "\r\n" and marks the data with the column
// format.
TEST(EditMouse, AltDragMakesABoxCopiedAsAColumnBlock) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("abcdef\r\nghijkl\r\nmnopqr");
    e.show();
    const VH from = e.ViewToDev(0, 1), to = e.ViewToDev(2, 4);
    // The +1 and +2 offsets put the press just inside the cell's top-left corner.
    QTest::mousePress(e.viewport(), Qt::LeftButton, Qt::AltModifier, QPoint(from.h + 1, from.v + 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(to.h + 1, to.v + 2), e.viewport()->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(e.viewport(), &move);
    QTest::mouseRelease(e.viewport(), Qt::LeftButton, Qt::AltModifier, QPoint(to.h + 1, to.v + 2));
    EXPECT_EQ(e.SelLength(), -1);
    e.ExecCommand(cmd::kCopy);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(kColumnFormat));
    EXPECT_EQ(data->text(), "bcd\r\nhij\r\nnop");
}

// Pressing and releasing inside the selection without moving clears it rather than starting a
// drag.
TEST(EditMouse, ClickInsideTheSelectionWithoutMovingCancelsIt) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("abcdef");
    e.show();
    e.setSelStart(0);
    e.setSelLength(4);
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, cellCentre(e, 0, 1));
    EXPECT_EQ(e.SelLength(), 0);
}

// Column 8 lies inside the URL and column 36 inside the mail address. With link events requested,
// a single click on either emits it.
TEST(EditMouse, LinksFollowTheClickOrTheirEvent) {
    EditFixture f;
    Edit& e = f.edit;
    e.setText("see http://example.org/x, or mail a.b@example.org");
    e.show();
    QStringList urls, mails;
    QObject::connect(&e, &Edit::OnLinkURL, [&](const QString& url) { urls << url; });
    QObject::connect(&e, &Edit::OnLinkMailTo, [&](const QString& mail) { mails << mail; });
    e.NeedEvents(need_event::kLinkURL | need_event::kLinkMailTo);
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, cellCentre(e, 0, 8));
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, cellCentre(e, 0, 36));
    EXPECT_EQ(urls, QStringList{"http://example.org/x"});
    EXPECT_EQ(mails, QStringList{"a.b@example.org"});
    // After setLinkDoubleClick(true) a single click follows nothing, and only a double click emits
    // the URL.
    e.setLinkDoubleClick(true);
    QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, cellCentre(e, 0, 8));
    EXPECT_EQ(urls.size(), 1);
    QTest::mouseDClick(e.viewport(), Qt::LeftButton, {}, cellCentre(e, 0, 8));
    EXPECT_EQ(urls.size(), 2);
    // With the caret at column 10, inside the URL, the open-link command is available.
    e.SetCaretPos(false, 0, 10);
    EXPECT_EQ(e.QueryStatus(cmd::kOpenLink), cmd::kAvailable);
}

}  // namespace
}  // namespace tolvar::quillo
