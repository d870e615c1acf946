// Starting and stopping monitoring from the main window: the service window
// runs the real engine program and the real service layer on the console's registry.
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "channel/channel.h"
#include "channel/engine_status.h"
#include "console/core/clsProCommFun.h"
#include "console/core/console_preferences.h"
#include "console/core/engine_commands.h"
#include "console/core/incident_history.h"
#include "console/ui/application_list_model.h"
#include "console/ui/ImageList.h"
#include "console/ui/frmRunService.h"
#include "console/ui/frmSilence.h"
#include "history/incident_store.h"
#include "tests/support/console_fixture.h"
#include "services/service_manager.h"
#include "tests/support/pixels.h"

namespace tolvar::console::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real Pingra engine through the real service manager. SetUp links the built engine
// beside the console's program and points TOLVAR_REGISTRY_DIR at the console's registry so the
// engine reads the same settings. TearDown stops and unregisters any service left over and puts
// back the saved folder.
class MonitoringCommands : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        const fs::path pingra = fs::path(CONSOLE_PROGRAM).parent_path() / "Pingra";
        // Without the built engine there is nothing to link, and every test of this fixture is
        // skipped.
        if (!fs::exists(pingra)) GTEST_SKIP() << "Pingra is not built";
        // The console runs the engine from its own program folder, as the command check in the
        // first test shows.
        fs::create_symlink(pingra, engineProgram());
        // The engine finds the registry where the console keeps it.
        if (const char* folder = std::getenv("TOLVAR_REGISTRY_DIR")) savedFolder = folder;
        ::setenv("TOLVAR_REGISTRY_DIR", console.registry.folder().c_str(), 1);
        // The console's pauses go through console.clock, which records them in pauses; pumping
        // posted events during each one lets windows update while the pause lasts.
        console.clock.duringPause = [] { QCoreApplication::sendPostedEvents(); };
        writeSettingsWith({"受注システム"});
    }

    void TearDown() override {
        stopHeartbeats();
        // Only a service with a running process is stopped, and the wait for Stopped comes before
        // remove.
        if (auto status = services.query(name); status && status->pid > 0) {
            services.stop(name);
            waitUntil([&] { return services.query(name)->currentState == services::ServiceState::Stopped; });
        }
        if (services.query(name)) services.remove(name);
        if (savedFolder) ::setenv("TOLVAR_REGISTRY_DIR", savedFolder->c_str(), 1);
        ConsoleFixture::TearDown();
    }

    std::string engineProgram() const { return appPath + "Pingra"; }

    // An engine program of the test's own in place of the real one.
    void replaceEngine(const std::string& script) {
        // The old path is a symlink to the real engine; writing through it would overwrite the
        // built program, so it is removed first.
        fs::remove(engineProgram());
        ::tolvar::testing::writeBytes(engineProgram(), "#!/bin/sh\n" + script + "\n");
        ::chmod(engineProgram().c_str(), 0755);
    }

    // Empty when no service is registered under the application's notify id.
    std::optional<services::ServiceState> state() const {
        auto status = services.query(name);
        return status ? std::optional(status->currentState) : std::nullopt;
    }

    // Column 2 of row 0 holds the state text of the only application.
    QString rowState() { return cell(0, 2); }

    // Heartbeats for the application every 300 ms, each keeping it alive for
    // the next 1.5 s, sent from the event loop the test waits in.
    void startHeartbeats() {
        // The sender and the timer connection are made once only, so starting again after a stop
        // does not send two heartbeats per tick.
        if (!heartbeatSender) {
            heartbeatSender.emplace(testRuntimeFolder());
            QObject::connect(&heartbeats, &QTimer::timeout,
                             [this] { heartbeatSender->send(name, channel::alive(false, 1500, 0)); });
        }
        heartbeats.start(300);
    }
    void stopHeartbeats() { heartbeats.stop(); }

    services::ServiceManager& services = console.services;
    // The service is registered under the notify id of application 1, and heartbeats are sent to
    // that id.
    const std::string name = clsProCommFun::GetNotifyId(1);
    std::optional<std::string> savedFolder;
    std::optional<channel::Sender> heartbeatSender;
    QTimer heartbeats;
};

TEST_F(MonitoringCommands, RunRegistersAndStartsTheServiceAndStopUndoesIt) {
    ASSERT_TRUE(start());
    EXPECT_EQ(rowState(), "停止中");

    // Run registers and starts the service in one command, without any pause, and the row waits
    // for a first heartbeat.
    child<QAction>(&main(), "mnuToolRun")->trigger();
    EXPECT_EQ(state(), services::ServiceState::Running);
    EXPECT_EQ(services.command(name)->at(0), engineProgram()) << "the engine beside the console";
    EXPECT_EQ(rowState(), "応答待ち") << "no heartbeat yet";
    EXPECT_FALSE(child<QAction>(&main(), frmMain::kRunButton)->isEnabled());
    EXPECT_TRUE(child<QAction>(&main(), "mnuToolStop")->isEnabled());
    EXPECT_TRUE(console.clock.pauses.empty());
    EXPECT_TRUE(box.shown.empty());

    // Stop also unregisters the service, with a single 5 s pause recorded by the clock.
    child<QAction>(&main(), frmMain::kStopButton)->trigger();
    EXPECT_EQ(state(), std::nullopt) << "stopped and unregistered";
    EXPECT_EQ(rowState(), "停止中");
    EXPECT_TRUE(child<QAction>(&main(), "mnuToolRun")->isEnabled());
    EXPECT_EQ(console.clock.pauses, std::vector<std::chrono::milliseconds>{5000ms});
    EXPECT_TRUE(box.shown.empty());

    // 障害履歴 says who started and who stopped the monitoring, in its words.
    std::vector<std::pair<std::string, std::string>> asked;
    // The incident history lies beside the local machine's registry database, which is where the
    // console writes its start and stop requests.
    const auto store =
        IncidentStore::openForReading(historyPathBeside(console.context.registry.localMachine().databasePath()));
    for (const IncidentLine& line : listIncidents(store, 1, std::time(nullptr)).lines)
        if (line.kind == IncidentKind::StartAsked || line.kind == IncidentKind::StopAsked)
            asked.emplace(asked.begin(), line.what, line.detail);  // oldest first
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"監視開始の要求", accountName()},
                                                                       {"監視停止の要求", accountName()}}));
}

TEST_F(MonitoringCommands, RunWhileRunningStopsPausesAndStartsAgain) {
    ASSERT_TRUE(start());
    // The first Run starts the service, so the second one has to stop it, pause and start it
    // again.
    main().run(Command::ToolRun);
    ASSERT_EQ(state(), services::ServiceState::Running);
    const pid_t first = services.query(name)->pid;

    QString shownDuringPause;
    // Runs in the middle of the second Run: the modal frmRunService is up, and the service has
    // already stopped.
    console.clock.duringPause = [&] {
        QCoreApplication::sendPostedEvents();
        auto* window = qobject_cast<frmRunService*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(state(), services::ServiceState::Stopped) << "the pause comes after the stop";
        shownDuringPause = child<QLabel>(window, frmRunService::kProgressText)->text();
        saveShot(window, "frmRunService");
    };
    main().run(Command::ToolRun);
    EXPECT_EQ(shownDuringPause, "(TOLVARAPP0001)ｻｰﾋﾞｽを停止しています...");
    EXPECT_EQ(console.clock.pauses, std::vector<std::chrono::milliseconds>{5000ms});
    EXPECT_EQ(state(), services::ServiceState::Running);
    // A new pid shows the engine really started again, instead of being left running.
    EXPECT_NE(services.query(name)->pid, first);
    EXPECT_EQ(rowState(), "応答待ち");
    EXPECT_TRUE(box.shown.empty());
}

// The icon's picture without its colours.
QImage greyOf(const QIcon& icon) { return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_Grayscale8); }

// The row follows the real engine without a click: a hang, a recovery, and a
// stop made outside the console with the service manager.
TEST_F(MonitoringCommands, TheRowShowsTheEnginesStateAsItChanges) {
    ASSERT_TRUE(start());
    std::vector<QStringList> notices;
    // Each hang notice carries the list of applications that began to hang, collected here to be
    // counted.
    QObject::connect(&main(), &frmMain::hangNoticed, [&](const QStringList& applications) { notices.push_back(applications); });
    main().run(Command::ToolRun);
    ASSERT_EQ(state(), services::ServiceState::Running);
    startHeartbeats();
    const QModelIndex row = list()->model()->index(0, 0);
    ASSERT_TRUE(waitUntil([&] { return rowState() == "監視中"; }, 20000)) << rowState().toStdString();
    EXPECT_EQ(main().windowTitle(), "トルバーモニター");
    saveShot(&main(), "frmMain-watching");
    // Kept in grey so it can be compared with the hung icon by shape alone.
    const QImage watchingIcon = greyOf(row.data(Qt::DecorationRole).value<QIcon>());

    stopHeartbeats();
    ASSERT_TRUE(waitUntil([&] { return rowState() == "応答なし"; }, 20000)) << rowState().toStdString();
    EXPECT_EQ(main().windowTitle(), "トルバーモニター - 応答なし 1 件");
    const QString tip = row.data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("応答なし (")) << tip.toStdString();
    // The tooltip gives when the hang began and the last answer, whose year starts with "20".
    EXPECT_TRUE(tip.contains("から)\n最後の応答: 20")) << tip.toStdString();
    // Since when, as the engine's state says it.
    const auto hung = channel::readEngineStatus(testRuntimeFolder(), name);
    ASSERT_TRUE(hung && hung->since);
    // Formatted in local time as the tooltip shows it, from the time the engine wrote in its
    // status.
    const QString since = QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(*hung->since))
                              .toString("yyyy/MM/dd HH:mm:ss");
    EXPECT_TRUE(tip.startsWith("応答なし (" + since + " から)")) << tip.toStdString();
    EXPECT_EQ(row.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(192, 0, 0));
    const QImage hungIcon = greyOf(row.data(Qt::DecorationRole).value<QIcon>());
    int differing = 0;
    // Counts the pixels of the 16×16 grey icons whose brightness differs by more than 40 of 255;
    // more than 12 such pixels means the mark changes the shape of the icon and not only its
    // colour.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) differing += std::abs(qGray(hungIcon.pixel(x, y)) - qGray(watchingIcon.pixel(x, y))) > 40;
    EXPECT_GT(differing, 12) << "the mark shows in grey too";
    ASSERT_EQ(notices.size(), 1);
    // The notice names the id followed by the text of column 3 in brackets.
    EXPECT_EQ(notices[0], QStringList{QString::fromStdString(name) + " (" + cell(0, 3) + ")"});

    // A hang of whole seconds, which the history keeps with its length.
    ASSERT_TRUE(waitUntil([&] { return std::chrono::system_clock::now() - *hung->since >= 2s; }, 20000));

    // Back, then hung again with the notices turned off.
    startHeartbeats();
    ASSERT_TRUE(waitUntil([&] { return rowState() == "監視中"; }, 20000)) << rowState().toStdString();
    EXPECT_EQ(main().windowTitle(), "トルバーモニター");
    // Turning the value to 0 under the console key stops further notices while the row still turns
    // to no answer; the count stays at 1.
    console.registry.currentUser().setDWord(kConsoleKey, kHangNoticeValue, 0);
    stopHeartbeats();
    ASSERT_TRUE(waitUntil([&] { return rowState() == "応答なし"; }, 20000));
    EXPECT_EQ(notices.size(), 1) << "no notice when turned off";
    // The first hang is in the history now, so the day's bar ends in a hang
    // and the uptime beside it is below 100 %: the picture of the README.
    const QModelIndex uptime = list()->model()->index(0, ApplicationListModel::UptimeColumn);
    // Column 4 is the uptime column; the wait ends once the first hang is in the history and the
    // figure drops below 100 %.
    ASSERT_TRUE(waitUntil([&] { return !cell(0, 4).isEmpty() && cell(0, 4) != "100.00 %"; }, 20000))
        << cell(0, 4).toStdString();
    const QImage bar = uptime.data(Qt::DecorationRole).value<QPixmap>().toImage();
    ASSERT_FALSE(bar.isNull());
    const QColor last = bar.pixelColor(bar.width() - 1, bar.height() / 2);
    // Checked as strongly red rather than equal to one colour, because the pixel at the end may
    // blend into its neighbours.
    EXPECT_TRUE(last.red() > 150 && last.green() < 100) << "the last half hour is down: " << last.name().toStdString();
    list()->clearSelection();  // the row's own colours, not the selection's
    saveShot(&main(), "frmMain-hung");
    startHeartbeats();
    ASSERT_TRUE(waitUntil([&] { return rowState() == "監視中"; }, 20000));

    // Stopped with the service manager, not through the console; no heartbeat
    // waits for the engine started after it.
    stopHeartbeats();
    // The service manager stops the engine directly, and the row has to notice it without any
    // console command.
    services.stop(name);
    ASSERT_TRUE(waitUntil([&] { return rowState() == "停止中"; }, 20000)) << rowState().toStdString();
    EXPECT_TRUE(child<QAction>(&main(), frmMain::kRunButton)->isEnabled());
    EXPECT_FALSE(child<QAction>(&main(), frmMain::kStopButton)->isEnabled());
    saveShot(&main(), "frmMain-stopped");

    // And started again outside the console, once the old engine has ended:
    // the row says what the new engine says (waiting for its first heartbeat,
    // or no answer when none came in the unstable time the engine keeps).
    ASSERT_TRUE(waitUntil([&] { return state() == services::ServiceState::Stopped; }, 20000));
    services.start(name);
    // Empty when there is no status or the engine says Stopped, so the wait only ends on a live
    // state that the row also shows.
    auto engineSays = [&] {
        const auto engine = channel::readEngineStatus(testRuntimeFolder(), name);
        return engine && engine->state != channel::EngineRunState::Stopped ? QString(channel::runStateText(engine->state))
                                                                             : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !engineSays().isEmpty() && rowState() == engineSays(); }, 20000))
        << rowState().toStdString();
    EXPECT_FALSE(child<QAction>(&main(), frmMain::kRunButton)->isEnabled());
    EXPECT_TRUE(child<QAction>(&main(), frmMain::kStopButton)->isEnabled());
    EXPECT_TRUE(box.shown.empty());
}

// The silence goes to the real engine, and the row shows what the engine
// then writes: 保守中 until it is ended again.
TEST_F(MonitoringCommands, ASilenceFromTheRowShowsOnItUntilItIsEnded) {
    ASSERT_TRUE(start());
    main().run(Command::ToolRun);
    ASSERT_EQ(state(), services::ServiceState::Running);
    startHeartbeats();
    ASSERT_TRUE(waitUntil([&] { return rowState() == "監視中"; }, 20000)) << rowState().toStdString();
    EXPECT_TRUE(child<QAction>(&main(), "mnuToolSilence")->isEnabled());

    // Fills the silence dialog as soon as it opens and presses OK; minutes of 0 end a silence
    // already running.
    const auto silenceFor = [&](int minutes) {
        auto asked = whenModal("frmSilence", [minutes](QWidget* dialog) {
            child<QSpinBox>(dialog, frmSilence::kMinutesBox)->setValue(minutes);
            child<QLineEdit>(dialog, frmSilence::kReasonBox)->setText("Apache の更新");
            click(dialog, frmSilence::kOkButton);
        });
        main().run(Command::ToolSilence);
        EXPECT_TRUE(*asked);
    };
    silenceFor(30);
    ASSERT_TRUE(waitUntil([&] { return rowState().startsWith("監視中 保守中 ("); }, 20000)) << rowState().toStdString();
    const QString tip = list()->model()->index(0, 2).data(Qt::ToolTipRole).toString();
    // The tooltip names the account that asked for the silence and the reason given.
    EXPECT_TRUE(tip.contains(QString::fromStdString(" まで (" + accountName() + ")\n理由: Apache の更新"))) << tip.toStdString();
    silenceFor(0);
    EXPECT_TRUE(waitUntil([&] { return rowState() == "監視中"; }, 20000)) << rowState().toStdString();
    EXPECT_TRUE(box.shown.empty());
}

TEST_F(MonitoringCommands, ARegistrationThatSilentlyFailsStartsNothing) {
    // An engine that exits at once with status 0 leaves the registration unfinished without any
    // error text.
    replaceEngine("exit 0");
    ASSERT_TRUE(start());
    main().run(Command::ToolRun);
    ASSERT_EQ(box.shown.size(), 1u);
    // Reported in a box with no icon, and nothing is left registered.
    EXPECT_EQ(box.shown[0].text, "ｻｰﾋﾞｽが正しく登録できませんでした。");
    EXPECT_EQ(box.shown[0].icon, MsgIcon::None);
    EXPECT_EQ(state(), std::nullopt);
    EXPECT_EQ(rowState(), "停止中");
}

TEST_F(MonitoringCommands, AnEngineThatFailsIsReportedWithItsDetails) {
    struct Case {
        const char* script;  // nullptr: no engine program at all
        std::string details;
    };
    // Each failure adds its details after "\r\n": the exit status followed by what the engine
    // wrote to stderr, the signal number, or "53" when there is no program at all.
    const Case cases[] = {
        {"echo 'no such application' >&2; exit 3", "exit status 3\r\nno such application"},
        {"kill -TERM $$", "signal 15"},
        {nullptr, "53"},
    };
    ASSERT_TRUE(start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details);
        box.shown.clear();
        // Each case puts its own engine in place, or leaves none, before the same Run.
        if (c.script) {
            replaceEngine(c.script);
        } else {
            fs::remove(engineProgram());
        }
        main().run(Command::ToolRun);
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, "サービス処理がただしくできませんでした。\r\n" + c.details);
        EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);
        // After the failure nothing is registered, so the start step that would have followed
        // never runs.
        EXPECT_EQ(state(), std::nullopt) << "the start step is dropped";
        EXPECT_EQ(rowState(), "停止中");
    }
}

TEST_F(MonitoringCommands, StopOfAnApplicationNotInstalledRunsNothing) {
    const std::string marker = appPath + "ran";
    // The replacement engine would create the marker file, so its absence shows that Stop ran
    // nothing.
    replaceEngine("touch '" + marker + "'");
    ASSERT_TRUE(start());
    frmRunService window(console.context);
    // With no service registered under the name, the window plans no step for this stop.
    window.SetService(engineProgram(), name, false, "1");
    EXPECT_TRUE(window.Steps().empty());
    main().run(Command::ToolStop);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(box.shown.empty());
    EXPECT_TRUE(console.clock.pauses.empty());
}

TEST_F(MonitoringCommands, TheWindowStartsWithItsTitleAndCentred) {
    frmRunService window(console.context);
    EXPECT_EQ(window.windowTitle(), "サービス操作のステータス");
    EXPECT_EQ(child<QLabel>(&window, frmRunService::kProgressText)->text(), "ｻｰﾋﾞｽ操作を開始しています。...");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the primary screen: for example, a 400 px wide window on a 1920 px wide screen
    // stands at x = 760.
    EXPECT_EQ(window.x(), (screen.width() - window.width()) / 2);
    EXPECT_EQ(window.y(), (screen.height() - window.height()) / 2);
}

}  // namespace
}  // namespace tolvar::console::testing
