/*
 * Builds a report window from one passing and one failing check and finds its list and close
 * button by object name. It expects each line to read as status (OK or NG), name and detail, and
 * saves a screenshot. It then clicks close and expects the window to be hidden.
 */
#include <QAbstractButton>
#include <QListWidget>
#include <gtest/gtest.h>

#include "console/tools/setup_report_window.h"
#include "tests/support/screenshots.h"

namespace tolvar::console {
namespace {

TEST(SetupReportWindow, ListsEachCheckAndCloses) {
    SetupReportWindow window({{"ﾚｼﾞｽﾄﾘ", true, "/var/lib/tolvar"}, {"ﾒｰﾙｻｰﾊﾞ", false, "mail:25: Connection refused"}});
    window.show();
    auto* lines = window.findChild<QListWidget*>(SetupReportWindow::kLines);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->count(), 2);
    EXPECT_EQ(lines->item(0)->text(), "OK  ﾚｼﾞｽﾄﾘ: /var/lib/tolvar");
    EXPECT_EQ(lines->item(1)->text(), "NG  ﾒｰﾙｻｰﾊﾞ: mail:25: Connection refused");
    ::tolvar::testing::saveScreenshot(window, "console", "frmSetupTest");
    auto* close = window.findChild<QAbstractButton*>(SetupReportWindow::kCloseButton);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "閉じる");
    close->click();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace tolvar::console
