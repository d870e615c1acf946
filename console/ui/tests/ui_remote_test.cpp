// One console watching two other machines through a real mosquitto with a
// password file and access rules: each machine is an installation of its own
// (its registry, notice channel and MachineName) with a real engine that
// publishes on the broker. The console shows the applications of both beside
// its own, a hang on either reaches the real-time monitor opened on it, and
// with the broker away the rows are unknown until it is back, then current.
#include <QAction>
#include <QListWidget>
#include <QPointer>
#include <sys/stat.h>

#include <optional>

#include "channel/channel.h"
#include "channel/mqtt/remote_servers.h"
#include "console/ui/frmMsgMon.h"
#include "tests/support/mqtt_broker.h"
#include "platform/ansi_text.h"
#include "settings/registry_names.h"
#include "tests/support/settings_xml.h"
#include "tests/support/console_fixture.h"
#include "tests/support/spawned_process.h"

namespace tolvar::console::testing {
namespace {

using Column = ApplicationListModel::Column;

// Another machine: Pingra and its settings file in a program folder, its own
// registry and notice channel, and its engine of one application started as
// the service would start it, publishing on the broker as `machine`.
class SimulatedMachine {
public:
    SimulatedMachine(const std::string& machine, int appId, const std::string& brokerUrl)
        : notifyId(clsProCommFun::GetNotifyId(appId)) {
        for (const char* folder : {"app", "registry", "run", "log"}) std::filesystem::create_directories(dir.path() / folder);
        const std::string pingra = (dir.path() / "app" / "Pingra").string();
        std::filesystem::create_symlink(PINGRA_PROGRAM, pingra);
        monitor::testing::AppSpec app;
        app.id = appId;
        app.logFolder = (dir.path() / "log").string();
        writeAnsiText((dir.path() / "app" / "SYSTEM201").string(), monitor::testing::settingsXml({app}));
        Registry machineStore((dir.path() / "registry" / "HKLM.db").string());
        machineStore.setString(settings::kRegKey, settings::kMqttUrlValue, brokerUrl);
        machineStore.setString(settings::kRegKey, settings::kMachineNameValue, machine);
        // The engine takes its places from its environment, as under the supervisor.
        const EnvironmentFor scope{{"TOLVAR_REGISTRY_DIR", (dir.path() / "registry").string()},
                                   {"TOLVAR_RUNTIME_DIR", runtime().string()}};
        engine.emplace(std::vector<std::string>{pingra, "--service", std::to_string(appId)}, dir.file("engine.out"));
    }

    std::filesystem::path runtime() const { return dir.path() / "run"; }
    // A heartbeat on this machine's channel: the application is alive for the next 1.5 s.
    void beat() { channel::Sender(runtime()).send(notifyId, channel::alive(false, 1500, 0)); }
    // Ends the engine without a word: its last will tells the broker.
    void killEngine() { ::kill(engine->pid(), SIGKILL); }

    const std::string notifyId;

private:
    // Values of the environment for the spawn, the test's own back afterwards.
    struct EnvironmentFor {
        EnvironmentFor(std::initializer_list<std::pair<const char*, std::string>> values) {
            for (const auto& [name, value] : values) {
                const char* old = std::getenv(name);
                saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
                ::setenv(name, value.c_str(), 1);
            }
        }
        ~EnvironmentFor() {
            for (const auto& [name, value] : saved) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
        std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    };

    tolvar::testing::TempDir dir;
    std::optional<tolvar::testing::SpawnedProcess> engine;
};

class RemoteConsole : public ConsoleFixture {
protected:
    // The row of an application (empty id: the server's own row); -1 when not shown.
    int rowOf(const std::string& machine, const std::string& id) {
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            if (cell(row, Column::MachineColumn).toStdString() == machine &&
                cell(row, Column::NotifyIdColumn).toStdString() == id)
                return row;
        return -1;
    }
    QString stateOf(const std::string& machine, const std::string& id) {
        const int row = rowOf(machine, id);
        return row < 0 ? QString() : cell(row, Column::StateColumn);
    }
    bool stateBecomes(const std::string& machine, const std::string& id, const QString& state, int ms = 10000) {
        return waitUntil([&] { return stateOf(machine, id) == state; }, ms);
    }

    frmMsgMon* openMonitorOn(const std::string& machine, const std::string& id) {
        selectRow(rowOf(machine, id));
        const auto before = QApplication::topLevelWidgets();
        child<QAction>(&main(), "mnuToolRealtime")->trigger();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* monitor = qobject_cast<frmMsgMon*>(window); monitor && !before.contains(window)) return monitor;
        return nullptr;
    }
    static bool shows(frmMsgMon* monitor, const QString& part) {
        auto* lines = monitor->findChild<QListWidget*>(frmMsgMon::kLines);
        for (int row = 0; row < lines->count(); ++row)
            if (lines->item(row)->text().contains(part)) return true;
        return false;
    }
};

TEST_F(RemoteConsole, ShowsTheApplicationsOfTwoMachinesAndTheirHangsThroughTheBroker) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    // The engines write their topics anonymously; the console logs in and may only read.
    tolvar::testing::MqttBroker broker("console", "secret", false,
                                       "topic readwrite tolvar/#\nuser console\ntopic read tolvar/#\n");
    SimulatedMachine web01("web-01", 1, broker.url());
    SimulatedMachine web02("web-02", 2, broker.url());

    const std::string passwordFile = dir.file("mqtt-password"), wrongFile = dir.file("wrong-password");
    tolvar::testing::writeBytes(passwordFile, "secret\n");
    tolvar::testing::writeBytes(wrongFile, "guess\n");
    ::chmod(passwordFile.c_str(), 0600);
    ::chmod(wrongFile.c_str(), 0600);
    writeRemoteServers(console.registry.currentUser(),
                       {{broker.url(), "console", passwordFile, "", "tolvar", "web-01"},
                        {broker.url(), "console", passwordFile, "", "tolvar", "web-02"},
                        {broker.url(), "console", wrongFile, "", "tolvar", "web-03"}});
    console.registry.localMachine().setString(settings::kRegKey, settings::kMachineNameValue, "console-host");
    writeSettingsWith({"local"});
    ASSERT_TRUE(start());

    EXPECT_EQ(cell(0, Column::MachineColumn), "console-host") << "the local application first, on this machine";
    ASSERT_TRUE(stateBecomes("web-01", "TOLVARAPP0001", "応答待ち"));
    ASSERT_TRUE(stateBecomes("web-02", "TOLVARAPP0002", "応答待ち"));
    EXPECT_TRUE(stateBecomes("web-03", "", "不明 (ﾛｸﾞｲﾝ拒否)")) << "a refused login is told";
    EXPECT_EQ(rowOf("web-01", "TOLVARAPP0001"), 1);
    EXPECT_EQ(rowOf("web-02", "TOLVARAPP0002"), 2);
    EXPECT_EQ(cell(1, Column::NameColumn), "受注");

    // On another machine's application only the real-time monitor works.
    QPointer<frmMsgMon> monitor01 = openMonitorOn("web-01", "TOLVARAPP0001");
    ASSERT_TRUE(monitor01);
    for (const char* disabled : {"mnuFileProperties", "mnuFileDelete", "mnuToolRun", "mnuToolStop", "mnuToolsKelvo",
                                 "Toolbar1_run", "Toolbar1_stop", "Toolbar1_prop", "Toolbar1_log"})
        EXPECT_FALSE(child<QAction>(&main(), disabled)->isEnabled()) << disabled;
    EXPECT_TRUE(child<QAction>(&main(), "Toolbar1_realtime")->isEnabled());
    QPointer<frmMsgMon> monitor02 = openMonitorOn("web-02", "TOLVARAPP0002");
    ASSERT_TRUE(monitor02);
    EXPECT_EQ(monitor02->windowTitle(), "TOLVARAPP0002 (web-02)-ﾘｱﾙﾀｲﾑﾓﾆﾀｰ");
    for (frmMsgMon* monitor : {monitor01.data(), monitor02.data()}) {
        auto* source = monitor->findChild<BrokerMon*>("BrokerMon1");
        ASSERT_TRUE(waitUntil([&] { return source->link().state == channel::BrokerLinkState::Connected; }));
    }

    web01.beat();
    web02.beat();
    EXPECT_TRUE(stateBecomes("web-01", "TOLVARAPP0001", "監視中"));
    // Heartbeats stop: each hang reaches the monitor opened on its application, and only that one.
    ASSERT_TRUE(waitUntil([&] { return shows(monitor01, "!") && shows(monitor02, "!"); }, 10000));
    EXPECT_TRUE(shows(monitor01, "TOLVARAPP0001"));
    EXPECT_FALSE(shows(monitor01, "TOLVARAPP0002"));
    EXPECT_TRUE(shows(monitor02, "TOLVARAPP0002"));
    EXPECT_TRUE(stateBecomes("web-01", "TOLVARAPP0001", "応答なし"));
    EXPECT_TRUE(stateBecomes("web-02", "TOLVARAPP0002", "応答なし"));
    saveShot(&main(), "frmMain_remote");

    // The broker away for ten seconds: unknown rows; web-01 recovers meanwhile and stays alive.
    broker.stop();
    EXPECT_TRUE(stateBecomes("web-01", "TOLVARAPP0001", "不明 (切断)"));
    EXPECT_TRUE(stateBecomes("web-02", "TOLVARAPP0002", "不明 (切断)"));
    EXPECT_TRUE(waitUntil([&] { return shows(monitor01, "MQTT ﾌﾞﾛｰｶに接続できません"); }));
    QTimer heartbeats;
    QObject::connect(&heartbeats, &QTimer::timeout, [&] { web01.beat(); });
    heartbeats.start(300);
    web01.beat();
    waitUntil([] { return false; }, 10000);
    broker.start();
    EXPECT_TRUE(stateBecomes("web-01", "TOLVARAPP0001", "監視中", 40000)) << "the state of now, not of before";
    EXPECT_TRUE(stateBecomes("web-02", "TOLVARAPP0002", "応答なし", 40000));
    EXPECT_TRUE(waitUntil([&] { return shows(monitor01, "MQTT ﾌﾞﾛｰｶに接続しました"); }, 40000));
    EXPECT_TRUE(box.shown.empty());
}

// A killed engine's row stays through a broker that restarts without
// persistence and through the console's own restart, until an administrator
// removes it; removing it clears the will on the broker too.
TEST_F(RemoteConsole, AGoneEnginesRowStaysUntilAnAdministratorRemovesIt) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    tolvar::testing::MqttBroker broker;
    SimulatedMachine web01("web-01", 1, broker.url());
    writeRemoteServers(console.registry.currentUser(), {{broker.url(), "", "", "", "tolvar", "web-01"}});
    writeSettingsWith({"local"});
    ASSERT_TRUE(start());
    ASSERT_TRUE(stateBecomes("web-01", "TOLVARAPP0001", "応答待ち"));
    selectRow(rowOf("web-01", "TOLVARAPP0001"));
    EXPECT_FALSE(child<QAction>(&main(), "mnuFileRemoveGone")->isEnabled()) << "its engine runs";

    web01.killEngine();
    ASSERT_TRUE(stateBecomes("web-01", "TOLVARAPP0001", "異常終了"));
    EXPECT_EQ(cell(rowOf("web-01", "TOLVARAPP0001"), Column::NameColumn), "受注");
    broker.stop();
    broker.start();  // without persistence: the will is forgotten
    const auto restartConsole = [&] {
        session.mainWindow->close();
        session.mainWindow.reset();
        ASSERT_TRUE(start());
    };
    restartConsole();
    EXPECT_TRUE(stateBecomes("web-01", "TOLVARAPP0001", "異常終了")) << "kept by the console";
    EXPECT_EQ(cell(rowOf("web-01", "TOLVARAPP0001"), Column::NameColumn), "受注");

    // Removed with the broker back: the will it keeps no more, nor the console.
    tolvar::testing::publish(broker.port(), "tolvar/web-01/TOLVARAPP0001/state", R"({"state":"gone","id":"TOLVARAPP0001"})", true);
    ASSERT_TRUE(waitUntil([&] { return !stateOf("web-01", "TOLVARAPP0001").startsWith("不明"); }, 20000));
    selectRow(rowOf("web-01", "TOLVARAPP0001"));
    ASSERT_TRUE(child<QAction>(&main(), "mnuFileRemoveGone")->isEnabled());
    box.answers = {MsgResult::Yes};
    child<QAction>(&main(), "mnuFileRemoveGone")->trigger();
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "TOLVARAPP0001 (web-01) を一覧から外しますか？");
    EXPECT_EQ(rowOf("web-01", "TOLVARAPP0001"), -1);
    EXPECT_EQ(stateOf("web-01", ""), "ｱﾌﾟﾘｹｰｼｮﾝなし");
    // What the broker hands a new subscriber: no will.
    waitUntil([] { return false; }, 1000);
    restartConsole();
    ASSERT_TRUE(stateBecomes("web-01", "", "ｱﾌﾟﾘｹｰｼｮﾝなし"));
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(rowOf("web-01", "TOLVARAPP0001"), -1);
}

}  // namespace
}  // namespace tolvar::console::testing
