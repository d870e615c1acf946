// Pictures of the control for people to look at.
#include <QApplication>
#include <gtest/gtest.h>

#include "editor/ui/tests/edit_fixture.h"
#include "tests/support/screenshots.h"

namespace tolvar::quillo {
namespace {

using testing::EditFixture;

// Turns on line numbers, the ruler, tab and full-width space marks, separate line-end marks, a
// highlight rule, a line colour and a box selection. It then saves a screenshot of the shown
// control.
TEST(EditPictures, TheControlWithEverythingShown) {
    EditFixture f;
    Edit& e = f.edit;
    e.resize(640, 360);
    e.setShowLineNumber(true);
    e.setShowRuler(true);
    e.setShowTab(true);
    e.setShowDbSpace(true);
    e.setCrLfSeparateMark(true);
    HiliteList rules;
    rules.Add({"TODO", false, false, false, true, 0});
    e.setHiliteList(rules);
    e.setText(QStringLiteral("Quillo の表示\tタブ　全角空白\r\n"
                             "> 引用された行です\r\n"
                             "TODO: 強調される単語\n"
                             "URL: http://www.example.com/index.html, メール: someone@example.co.jp\r"
                             "箱型の選択はここから\r\n"
                             "この行とその次の行にわたる\r\n"
                             "最後の行"));
    e.SetLineColor(6, 6, 0x0000FF, 0xE0FFFF, false);
    // A box from (4, 2) to (5, 10), spanning two of the mixed-width rows.
    e.core().selectBox({4, 2}, {5, 10});
    e.show();
    e.setFocus();
    QApplication::processEvents();
    const QImage picture = tolvar::testing::saveScreenshot(e, "quillo", "edit-everything");
    EXPECT_FALSE(picture.isNull());
    // The selection is painted in its slot's back colour.
    const VH inBox = e.ViewToDev(4, 5);
    // The cell position is shifted by the frame width, because the picture includes the frame. A
    // few pixels inside cell (4, 5) lie within the box and must show the selection colour.
    EXPECT_EQ(picture.pixelColor(static_cast<int>(inBox.h) + 3 + e.frameWidth(),
                                 static_cast<int>(inBox.v) + 2 + e.frameWidth()),
              QColor(0, 0, 128));
}

}  // namespace
}  // namespace tolvar::quillo
