// The maintenance windows dialog: windows added from its fields are stored
// where the engines read them, for the application chosen or for all; a
// window the store refuses is said and not stored; a removed one is gone.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>

#include <chrono>

#include "console/ui/frmWindows.h"
#include "settings/maintenance_windows.h"
#include "tests/support/console_fixture.h"
#include "tests/support/temp_dir.h"

namespace tolvar::console::testing {
namespace {

using settings::MaintenanceWindow;

TEST(WindowsDialog, AddsWindowsTheEnginesReadAndRemovesThem) {
    tolvar::testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    frmWindows dialog(machine, {{"TOLVARAPP0001", "受注"}, {"TOLVARAPP0002", "在庫"}});
    dialog.show();
    auto* list = child<QTableWidget>(&dialog, frmWindows::kList);
    auto* problem = child<QLabel>(&dialog, frmWindows::kProblem);
    const auto stored = [&] { return settings::readMaintenanceWindows(machine); };
    const auto fill = [&](const char* name, int target, int kind, const char* reason) {
        child<QLineEdit>(&dialog, frmWindows::kName)->setText(name);
        child<QComboBox>(&dialog, frmWindows::kTarget)->setCurrentIndex(target);
        child<QComboBox>(&dialog, frmWindows::kKind)->setCurrentIndex(kind);
        child<QLineEdit>(&dialog, frmWindows::kReason)->setText(reason);
    };

    // One-off, for 在庫 alone: the engine of TOLVARAPP0002 is inside it, the other is not.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
    fill("deploy", 2, 0, "リリース\n作業");
    child<QDateTimeEdit>(&dialog, frmWindows::kStart)->setDateTime(start);
    child<QDateTimeEdit>(&dialog, frmWindows::kEnd)->setDateTime(start.addSecs(3600));
    click(&dialog, frmWindows::kAdd);
    ASSERT_EQ(stored().size(), 1u) << problem->text().toStdString();
    EXPECT_EQ(stored()[0].target, "TOLVARAPP0002");
    EXPECT_EQ(stored()[0].kind, MaintenanceWindow::Kind::Once);
    EXPECT_EQ(stored()[0].reason, "リリース 作業") << "one line";
    const auto now = std::chrono::system_clock::now();
    const auto inside = settings::windowsOf(stored(), "TOLVARAPP0002", now);
    ASSERT_TRUE(inside.current);
    EXPECT_EQ(inside.currentName, "deploy");
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::minutes>(inside.current->end - inside.current->start).count(), 60);
    EXPECT_FALSE(settings::windowsOf(stored(), "TOLVARAPP0001", now).current);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 1)->text(), "在庫");
    EXPECT_TRUE(list->item(0, 3)->text().startsWith("実施中")) << list->item(0, 3)->text().toStdString();

    // Weekly for every application, Monday and Thursday, over midnight; and a cron one.
    fill("nightly", 0, 1, "");
    child<QCheckBox>(&dialog, "chkDay_1")->setChecked(true);
    child<QCheckBox>(&dialog, "chkDay_4")->setChecked(true);
    child<QTimeEdit>(&dialog, frmWindows::kFrom)->setTime(QTime(23, 30));
    child<QTimeEdit>(&dialog, frmWindows::kTo)->setTime(QTime(1, 0));
    click(&dialog, frmWindows::kAdd);
    fill("backup", 1, 2, "");
    child<QLineEdit>(&dialog, frmWindows::kCron)->setText(" 0  2 * * 0 ");
    child<QSpinBox>(&dialog, frmWindows::kMinutes)->setValue(120);
    click(&dialog, frmWindows::kAdd);
    ASSERT_EQ(stored().size(), 3u) << problem->text().toStdString();
    for (const MaintenanceWindow& window : stored()) {
        if (window.name == "nightly") {
            EXPECT_EQ(window.text, "* weekly mon,thu 23:30-01:00");
            EXPECT_TRUE(settings::appliesTo(window, "TOLVARAPP0001"));
        } else if (window.name == "backup") {
            EXPECT_EQ(window.text, "TOLVARAPP0001 cron 0 2 * * 0 120");
        }
    }
    EXPECT_EQ(list->rowCount(), 3);

    // Refused by the store, said, and nothing stored: a bad cron, a bad name, no weekday.
    const struct {
        const char* name;
        int kind;
        const char* cron;
        const char* said;
    } refusals[] = {
        {"bad", 2, "61 * * * *", "保守計画を保存できません"},
        {"名前", 2, "0 2 * * 0", "保守計画を保存できません"},
        {"noday", 1, "", "曜日を選んでください。"},
    };
    for (const auto& refusal : refusals) {
        fill(refusal.name, 0, refusal.kind, "");
        child<QLineEdit>(&dialog, frmWindows::kCron)->setText(refusal.cron);
        for (int day = 0; day < 7; ++day) child<QCheckBox>(&dialog, ("chkDay_" + std::to_string(day)).c_str())->setChecked(false);
        click(&dialog, frmWindows::kAdd);
        EXPECT_TRUE(problem->isVisible()) << refusal.name;
        EXPECT_TRUE(problem->text().startsWith(refusal.said)) << problem->text().toStdString();
        EXPECT_EQ(stored().size(), 3u) << refusal.name;
    }

    // The selected one removed: the engines find it gone.
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->item(row, 0)->text() == "deploy") list->selectRow(row);
    click(&dialog, frmWindows::kRemove);
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_FALSE(settings::windowsOf(stored(), "TOLVARAPP0002", std::chrono::system_clock::now()).current);
    EXPECT_FALSE(problem->isVisible());
}

}  // namespace
}  // namespace tolvar::console::testing
