// The servers dialog: entries checked before they are taken, added, changed
// and removed, stored only on OK; and the main window watching the new list.
#include <QAction>
#include <QLineEdit>
#include <QTableWidget>

#include "channel/mqtt/remote_servers.h"
#include "console/ui/frmServers.h"
#include "tests/support/console_fixture.h"
#include "tests/support/loopback.h"

namespace tolvar::console::testing {
namespace {

// fill writes each Broker field into its line edit, and stored reads the list as kept under the
// current user's registry, where OK writes it.
class ServersDialog : public ConsoleFixture {
protected:
    void fill(QWidget* dialog, const settings::Broker& server) {
        child<QLineEdit>(dialog, frmServers::kUrlBox)->setText(QString::fromStdString(server.url));
        child<QLineEdit>(dialog, frmServers::kUserBox)->setText(QString::fromStdString(server.user));
        child<QLineEdit>(dialog, frmServers::kPasswordFileBox)->setText(QString::fromStdString(server.passwordFile));
        child<QLineEdit>(dialog, frmServers::kCaFileBox)->setText(QString::fromStdString(server.caFile));
        child<QLineEdit>(dialog, frmServers::kPrefixBox)->setText(QString::fromStdString(server.prefix));
        child<QLineEdit>(dialog, frmServers::kMachineBox)->setText(QString::fromStdString(server.machine));
    }
    std::vector<settings::Broker> stored() { return readRemoteServers(console.registry.currentUser()); }
};

TEST_F(ServersDialog, ChecksEachEntryAndStoresTheListOnlyOnOk) {
    const settings::Broker web01{"mqtts://broker.example.jp", "console", "/home/admin/mqtt-password", "/etc/ca.pem", "tolvar",
                             "web-01"};
    const settings::Broker web02{"mqtt://127.0.0.1:1884", "", "", "", "site/tolvar", "web-02"};
    frmServers dialog(console.context);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "ｻｰﾊﾞ一覧");
    auto* list = child<QTableWidget>(&dialog, frmServers::kList);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(child<QLineEdit>(&dialog, frmServers::kPrefixBox)->text(), "tolvar") << "the engines' default";
    EXPECT_FALSE(child<QPushButton>(&dialog, frmServers::kChangeButton)->isEnabled()) << "nothing chosen";

    settings::Broker plain = web01;
    plain.url = "mqtt://broker.example.jp";
    fill(&dialog, plain);
    click(&dialog, frmServers::kAddButton);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_TRUE(box.shown[0].text.starts_with("mqtt:// ではﾊﾟｽﾜｰﾄﾞが読める形で")) << "as the engine refuses it";
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(list->rowCount(), 0);

    fill(&dialog, web01);
    click(&dialog, frmServers::kAddButton);
    fill(&dialog, web02);
    click(&dialog, frmServers::kAddButton);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(1, 0)->text(), "web-02");
    EXPECT_EQ(list->item(1, 1)->text(), "mqtt://127.0.0.1:1884");

    // Choosing a row loads its fields back into the edit boxes, and Change writes the boxes over
    // that row.
    list->setCurrentCell(0, 0);
    EXPECT_EQ(child<QLineEdit>(&dialog, frmServers::kUserBox)->text(), "console") << "the chosen entry's fields";
    // A machine name with +, # or / is refused on Change, so the row keeps "web-01" until "web-11"
    // is given.
    child<QLineEdit>(&dialog, frmServers::kMachineBox)->setText("web/01");
    click(&dialog, frmServers::kChangeButton);
    EXPECT_EQ(box.shown.back().text, "ﾏｼﾝ名「web/01」に + # / は使えません。");
    child<QLineEdit>(&dialog, frmServers::kMachineBox)->setText("web-11");
    click(&dialog, frmServers::kChangeButton);
    EXPECT_EQ(list->item(0, 0)->text(), "web-11");
    EXPECT_TRUE(stored().empty()) << "nothing stored before OK";

    click(&dialog, frmServers::kOkButton);
    EXPECT_FALSE(dialog.isVisible());
    settings::Broker changed = web01;
    changed.machine = "web-11";
    // The stored order is the list's order, with the changed entry kept in its place.
    EXPECT_EQ(stored(), (std::vector<settings::Broker>{changed, web02}));

    // A new dialog loads the stored list; a removal in it followed by Cancel leaves the registry
    // with both entries.
    frmServers again(console.context);
    auto* shown = child<QTableWidget>(&again, frmServers::kList);
    ASSERT_EQ(shown->rowCount(), 2);
    shown->setCurrentCell(0, 0);
    click(&again, frmServers::kRemoveButton);
    EXPECT_EQ(shown->rowCount(), 1);
    click(&again, frmServers::kCancelButton);
    EXPECT_EQ(stored().size(), 2u) << "cancelled";
    // Remove followed by OK stores what is left, here only web02.
    frmServers last(console.context);
    child<QTableWidget>(&last, frmServers::kList)->setCurrentCell(0, 0);
    click(&last, frmServers::kRemoveButton);
    click(&last, frmServers::kOkButton);
    EXPECT_EQ(stored(), std::vector<settings::Broker>{web02});
    saveShot(&last, "frmServers");
}

TEST_F(ServersDialog, TheMainWindowWatchesTheListItWasGiven) {
    writeSettingsWith({"local"});
    ASSERT_TRUE(start());
    EXPECT_EQ(list()->model()->rowCount(), 1);
    // A local port that refuses connections, so the new server is never reached and its row can
    // only be unknown.
    const tolvar::testing::RefusingPort closed;
    const settings::Broker away{"mqtt://127.0.0.1:" + std::to_string(closed.port()), "", "", "", "tolvar", "web-09"};
    // The callback runs on the frmServers dialog once it is shown modally, adds the entry and
    // presses OK; ran tells whether it ran.
    auto ran = whenModal("frmServers", [&](QWidget* dialog) {
        fill(dialog, away);
        click(dialog, frmServers::kAddButton);
        click(dialog, frmServers::kOkButton);
    });
    child<QAction>(&main(), "mnuEtcServers")->trigger();
    ASSERT_TRUE(*ran);
    ASSERT_EQ(list()->model()->rowCount(), 2);
    EXPECT_EQ(cell(1, ApplicationListModel::MachineColumn), "web-09");
    // At first the row is unknown for some reason, and it settles on the disconnected state.
    EXPECT_TRUE(cell(1, ApplicationListModel::StateColumn).startsWith("不明 (")) << "a broker out of reach";
    EXPECT_TRUE(waitUntil([&] { return cell(1, ApplicationListModel::StateColumn) == "不明 (切断)"; }));

    selectRow(1);
    child<QAction>(&main(), "mnuToolRealtime")->trigger();
    // The server's own row has no application, so the real-time command shows a box instead of
    // opening a monitor.
    ASSERT_EQ(box.shown.size(), 1u) << "a server without applications has nothing to monitor";
    EXPECT_EQ(box.shown[0].text, "ｱﾌﾟﾘｹｰｼｮﾝを選択してください。");
    selectRow(0);
    EXPECT_TRUE(child<QAction>(&main(), "mnuFileProperties")->isEnabled()) << "a local row has its commands back";
}

}  // namespace
}  // namespace tolvar::console::testing
