// The environment test window against tolvar-testweb and an engine that
// answers test actions the way the real one does.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "console/core/clsProCommFun.h"
#include "console/core/clsRegist.h"
#include "console/core/message_box.h"
#include "console/ui/frmAppTest.h"
#include "tests/support/event_wait.h"
#include "tests/support/recording_message_box.h"
#include "tests/support/screenshots.h"
#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "services/run_once.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime_folder.h"
#include "tests/support/fake_engine.h"
#ifdef PINGRA_PROGRAM
#include "tests/support/settings_xml.h"
#endif
#include "tests/support/testweb_process.h"
#include "tests/support/php_web_server.h"
#include "console/core/http_fetch.h"
#include "console/core/source_generation.h"

namespace tolvar::console {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tolvar::testing::FakeEngine;
using tolvar::testing::TempDir;
using tolvar::testing::testRuntimeFolder;

// The notify id of application 1, which open() sets: the fake engines answer under it, and the
// window's title begins with it.
constexpr const char* kNotifyId = "TOLVARAPP0001";

class AppTestWindow : public ::testing::Test {
protected:
    // Each test starts with the ASP template in a fresh console folder and an empty scripts folder
    // in the web root. No virtual roots or run-once entries are left from an earlier test, and
    // TestHost points at the testweb server.
    AppTestWindow() {
        // appPath ends in a slash because file names are joined onto it by plain concatenation.
        appPath = console.path().string() + "/";
        fs::copy_file(std::string(CONSOLE_DATA_DIR) + "TolvarTest.asp", appPath + "TolvarTest.asp");
        fs::create_directories(web.path() / "scripts");
        hklm().deleteKey(kVirtualRootsKey);
        hklm().deleteKey(services::kRunOnceKey);
        hklm().setString(common.RegKey, "TestHost", server.host());
    }
    // The window goes in the destructor's body, before any member, so a run still going can delete
    // its page while the folders, registry and server all remain.
    ~AppTestWindow() override { window.reset(); }

    Registry& hklm() { return roots.localMachine(); }
    void addRoot(const std::string& path, const std::string& folder) {
        // Each root is a value under kVirtualRootsKey named by its virtual path; the window offers
        // these roots in its root box.
        hklm().setString(kVirtualRootsKey, path, folder + ",,5");
    }
    frmAppTest& open(std::chrono::milliseconds timeout = 5s) {
        // Each call replaces the window, destroying any earlier one. The timeout bounds each
        // request: 5 s, unless a test wants the no-engine case to end sooner.
        window = std::make_unique<frmAppTest>(AppTestServices{registry, common, box, appPath, testRuntimeFolder(), timeout});
        window->SetAppId(1);
        window->show();
        return *window;
    }
    // Clicks and lets the window's run go to its end: the requests go on while
    // the window takes events, and a run ends with the start button usable again.
    void click(const char* name) {
        window->findChild<QPushButton*>(name)->click();
        // A run ends when the start button is enabled again; the wait gives up after 20000 ms and
        // names the button clicked.
        EXPECT_TRUE(tolvar::testing::waitUntil([&] { return enabled(frmAppTest::kStartButton); }, 20000)) << name;
    }
    bool enabled(const char* name) { return window->findChild<QPushButton*>(name)->isEnabled(); }
    // The result and the advice of check number `row` (1 to 3).
    std::string result(int row) { return labelText(frmAppTest::kResultLabel, row); }
    std::string advice(int row) { return labelText(frmAppTest::kAdviceLabel, row); }
    std::string labelText(const char* prefix, int row) {
        // A label's name is the prefix with the row number appended, such as kResultLabel followed
        // by 2. A missing label fails the expectation and reads as an empty string.
        auto* label = window->findChild<QLabel*>(prefix + QString::number(row));
        EXPECT_NE(label, nullptr) << prefix << row;
        return label ? label->text().toStdString() : std::string();
    }
    // Pages are written into the web root's scripts folder, and TOLVAR_MONITOR_TEST.asp is the
    // first name a run tries.
    std::string page(const std::string& name = "TOLVAR_MONITOR_TEST.asp") { return web.file("scripts/" + name); }

    TempDir console;
    TempDir web;
    std::string appPath;
    RegistryRoots roots{placesOfProcess().machineStore.string()};  // the test main's folder for this run
    clsRegist registry{roots};
    clsProCommFun common{roots};
    testing::RecordingMessageBox box;
    tolvar::testing::TestWebProcess server{TESTWEB_PROGRAM, 3000};
    std::unique_ptr<frmAppTest> window;
};

TEST_F(AppTestWindow, BothChecksPassWithAnEngineThatMayRestart) {
    addRoot("/", web.file("top"));
    addRoot("/Scripts", web.file("scripts"));
    // The fake engine runs as account tolvar, allowed to restart, and counts each test action it
    // is sent.
    FakeEngine engine(kNotifyId, "tolvar", true, testRuntimeFolder());
    frmAppTest& w = open();
    EXPECT_EQ(w.windowTitle(), "TOLVARAPP0001-環境ﾃｽﾄ");
    auto* rootBox = w.findChild<QComboBox*>(frmAppTest::kRootBox);
    ASSERT_EQ(rootBox->count(), 2);
    EXPECT_EQ(rootBox->currentText(), "/");
    // Choosing another root holds the restart test back until a run.
    rootBox->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // signal is emitted by hand.
    emit rootBox->activated(1);
    EXPECT_FALSE(enabled(frmAppTest::kRestartButton));

    click(frmAppTest::kStartButton);
    // The streamed text is built only when the expectation fails, which is exactly when box.shown
    // has an entry for front().
    EXPECT_TRUE(box.shown.empty()) << box.shown.front().text;
    EXPECT_EQ(result(1), "OK");
    EXPECT_EQ(advice(1), "");
    EXPECT_EQ(result(2), "OK");
    EXPECT_EQ(advice(2), "");
    // actions is indexed by action number: checks 1 and 2 each reached the engine exactly once.
    EXPECT_EQ(engine.actions[1], 1);
    EXPECT_EQ(engine.actions[2], 1);
    EXPECT_FALSE(fs::exists(page())) << "the page is deleted after the run";
    // The server log shows that the second check went to the chosen /Scripts root.
    EXPECT_NE(server.log().find("GET /Scripts/TOLVAR_MONITOR_TEST.asp?ACTION=2 200"), std::string::npos)
        << server.log();
    EXPECT_TRUE(enabled(frmAppTest::kStartButton));
    EXPECT_TRUE(enabled(frmAppTest::kRestartButton));
    tolvar::testing::saveScreenshot(w, "console", "frmAppTest");
}

TEST_F(AppTestWindow, AnAccountThatMayNotRestartIsNamed) {
    addRoot("/Scripts", web.file("scripts"));
    FakeEngine engine(kNotifyId, "www-data", false, testRuntimeFolder());
    open();
    click(frmAppTest::kStartButton);
    EXPECT_EQ(result(1), "NG");
    // Check 1 fails, with advice naming the engine's account in brackets; check 2 passes
    // regardless.
    EXPECT_EQ(advice(1), "[www-data]にｼｬｯﾄﾀﾞｳﾝ権限を追加してください。");
    EXPECT_EQ(result(2), "OK");
}

TEST_F(AppTestWindow, NoEngineGivesNGAfterTheTimeOut) {
    addRoot("/Scripts", web.file("scripts"));
    frmAppTest& w = open(800ms);
    const auto started = std::chrono::steady_clock::now();
    w.findChild<QPushButton*>(frmAppTest::kStartButton)->click();
    // The click returns within 500 ms because the requests run while the window goes on taking
    // events.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "the requests do not hold up the window";
    EXPECT_FALSE(enabled(frmAppTest::kStartButton)) << "while the run goes on";
    ASSERT_TRUE(tolvar::testing::waitUntil([&] { return enabled(frmAppTest::kStartButton); }, 10000));
    const auto took = std::chrono::steady_clock::now() - started;
    // With an 800 ms time-out, each of the two requests waits it out, 1600 ms in all, so the 1500
    // ms floor leaves room for timer slack.
    EXPECT_GE(took, 1500ms) << "two requests that each wait out the time-out";
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(result(1), "NG");
    EXPECT_EQ(advice(1), "確認できませんした");
    EXPECT_EQ(result(2), "NG");
    EXPECT_FALSE(fs::exists(page()));
}

TEST_F(AppTestWindow, AWindowClosedDuringARunStillDeletesItsPage) {
    addRoot("/Scripts", web.file("scripts"));
    frmAppTest& w = open(800ms);
    w.findChild<QPushButton*>(frmAppTest::kStartButton)->click();
    // The page is already written when the click returns, and destroying the window deletes it at
    // once.
    ASSERT_TRUE(fs::exists(page()));
    window.reset();
    EXPECT_FALSE(fs::exists(page()));
}

TEST_F(AppTestWindow, AnExistingPageMakesTheTestUseTheNextName) {
    addRoot("/Scripts", web.file("scripts"));
    // Someone else's page under the first name pushes the run to TOLVAR_MONITOR_TEST1.asp, as the
    // server log shows.
    tolvar::testing::writeBytes(page(), "someone's page");
    FakeEngine engine(kNotifyId, "tolvar", true, testRuntimeFolder());
    open();
    click(frmAppTest::kStartButton);
    EXPECT_EQ(result(1), "OK");
    EXPECT_EQ(result(2), "OK");
    EXPECT_NE(server.log().find("GET /Scripts/TOLVAR_MONITOR_TEST1.asp?ACTION=1 200"), std::string::npos)
        << server.log();
    // The other page keeps its content, and the run's own page is deleted afterwards.
    EXPECT_EQ(tolvar::testing::readBytes(page()), "someone's page");
    EXPECT_FALSE(fs::exists(page("TOLVAR_MONITOR_TEST1.asp")));
}

TEST_F(AppTestWindow, ARunThatCannotWriteThePageReportsIt) {
    struct Case {
        const char* name;
        bool withRoot;
        const char* expected;  // in the message
    };
    // Both cases fail before any request. With no virtual root the message mentions 仮想パス; with a
    // root whose folder is absent it names that folder's path, which contains "missing".
    for (const Case& c : std::vector<Case>{{"no virtual root", false, "仮想パス"},
                                           {"a root whose folder is missing", true, "missing"}}) {
        // The loop shares one fixture, so the roots are cleared each time; open() replaces the
        // previous case's window.
        hklm().deleteKey(kVirtualRootsKey);
        if (c.withRoot) addRoot("/Scripts", web.file("missing"));
        box.shown.clear();
        frmAppTest& w = open();
        EXPECT_EQ(w.findChild<QComboBox*>(frmAppTest::kRootBox)->count(), c.withRoot ? 1 : 0) << c.name;
        click(frmAppTest::kStartButton);
        ASSERT_EQ(box.shown.size(), 1u) << c.name;
        EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);
        EXPECT_NE(box.shown[0].text.find(c.expected), std::string::npos) << c.name << ": " << box.shown[0].text;
        EXPECT_EQ(result(1), "") << c.name;
        EXPECT_TRUE(enabled(frmAppTest::kStartButton)) << c.name;
    }
    // The run neither made the missing folder nor wrote a page at the filesystem root.
    EXPECT_FALSE(fs::exists(web.file("missing")));
    EXPECT_FALSE(fs::exists("/TOLVAR_MONITOR_TEST.asp"));
}

TEST_F(AppTestWindow, AFailedRunDeletesOnlyAPageItWrote) {
    addRoot("/Scripts", web.file("scripts"));
    FakeEngine engine(kNotifyId, "tolvar", true, testRuntimeFolder());
    open();
    click(frmAppTest::kStartButton);
    ASSERT_FALSE(fs::exists(page()));
    // The name is free again and someone else takes it; then a run fails.
    tolvar::testing::writeBytes(page(), "someone's page");
    // Without its template the next run fails, and the message names TolvarTest.asp.
    fs::remove(appPath + "TolvarTest.asp");
    click(frmAppTest::kStartButton);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_NE(box.shown[0].text.find("TolvarTest.asp"), std::string::npos) << box.shown[0].text;
    // The page written by someone else under the freed name keeps its content through the failed
    // run.
    EXPECT_EQ(tolvar::testing::readBytes(page()), "someone's page");
}

TEST_F(AppTestWindow, TheRestartTestAsksFirstAndDeletesItsPageWhateverTheAnswer) {
    addRoot("/Scripts", web.file("scripts"));
    FakeEngine engine(kNotifyId, "tolvar", true, testRuntimeFolder());
    open();

    // No declines the confirmation: no page stays, and engine action 3 is never sent.
    box.answers = {MsgResult::No};
    click(frmAppTest::kRestartButton);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "サーバーの再起動テストを行いますが、よろしいでしょうか？");
    EXPECT_EQ(box.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(box.shown[0].icon, MsgIcon::Critical);
    EXPECT_FALSE(fs::exists(page())) << "no page is left behind a declined test";
    // The start-up entry stays for a console killed while its page is there.
    const auto entry = hklm().getString(services::kRunOnceKey, "FILEDEL");
    ASSERT_TRUE(entry);
    // fileDeleteTarget reads the path back out of the entry, and it must be the page's exact path.
    EXPECT_EQ(services::fileDeleteTarget(*entry), page());
    EXPECT_EQ(engine.actions[3], 0);

    box.answers = {MsgResult::Yes};
    click(frmAppTest::kRestartButton);
    // waitFor polls until the engine has counted action 3, because the restart request reaches it
    // while the window goes on.
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return engine.actions[3] == 1; }));
    EXPECT_NE(server.log().find("GET /Scripts/TOLVAR_MONITOR_TEST.asp?ACTION=3 200"), std::string::npos)
        << server.log();
    EXPECT_FALSE(fs::exists(page()));
    EXPECT_FALSE(advice(3).empty());
    // Each click asks once, so the message boxes so far are the two questions.
    EXPECT_EQ(box.shown.size(), 2u);

    // A test that fails after writing its page deletes it too.
    hklm().setString(common.RegKey, "TestHost", "127.0.0.1:1");
    box.answers = {MsgResult::Yes};
    click(frmAppTest::kRestartButton);
    // The fourth message is the failure, shown with the critical icon after this click's question.
    ASSERT_EQ(box.shown.size(), 4u);
    EXPECT_EQ(box.shown[3].icon, MsgIcon::Critical);
    EXPECT_FALSE(fs::exists(page()));
}

// The PHP page through Debian's nginx and php-fpm: the page itself sends the
// test actions to the engine over the channel.
class PhpAppTest : public AppTestWindow {
protected:
    void SetUp() override {
        // missing() returns a non-empty text when something the server needs is not installed, and
        // the test is skipped naming it.
        const std::string missing = tolvar::testing::PhpWebServer::missing();
        if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
        fs::copy_file(std::string(CONSOLE_DATA_DIR) + "TolvarTest.php", appPath + "TolvarTest.php");
        // The server serves the web folder and is given the runtime folder, so the PHP page can
        // reach the engine's channel.
        web_ = std::make_unique<tolvar::testing::PhpWebServer>(web.path(), testRuntimeFolder());
        ASSERT_TRUE(web_->ready()) << web_->logs();
        hklm().setString(common.RegKey, "TestHost", web_->host());
        addRoot("/scripts", web.file("scripts"));
    }
    // The server is stopped in TearDown, before the fixture's destructor drops the window.
    void TearDown() override { web_.reset(); }
    // kLanguages[0] is the ASP choice, checked by default, and kLanguages[1] is PHP.
    void choosePhp() { window->findChild<QRadioButton*>(frmAppTest::kLanguages[1])->click(); }

    std::unique_ptr<tolvar::testing::PhpWebServer> web_;
};

TEST_F(PhpAppTest, BothChecksPassThroughNginxAndPhpFpm) {
    FakeEngine engine(kNotifyId, "tolvar", true, testRuntimeFolder());
    frmAppTest& w = open();
    EXPECT_TRUE(w.findChild<QRadioButton*>(frmAppTest::kLanguages[0])->isChecked()) << "ASP first, as ever";
    choosePhp();
    click(frmAppTest::kStartButton);
    EXPECT_TRUE(box.shown.empty()) << box.shown.front().text;
    EXPECT_EQ(result(1), "OK") << web_->logs();
    EXPECT_EQ(result(2), "OK") << web_->logs();
    EXPECT_EQ(engine.actions[1], 1);
    EXPECT_EQ(engine.actions[2], 1);
    // The request line appears in nginx's access-log form, with the status after the quoted
    // request.
    EXPECT_NE(web_->logs().find("GET /scripts/TOLVAR_MONITOR_TEST.php?ACTION=2 HTTP/1.1\" 200"), std::string::npos)
        << web_->logs();
    EXPECT_FALSE(fs::exists(page("TOLVAR_MONITOR_TEST.php")));
    tolvar::testing::saveScreenshot(w, "console", "frmAppTest_php");

    box.answers = {MsgResult::Yes};
    click(frmAppTest::kRestartButton);
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return engine.actions[3] == 1; }));
    EXPECT_FALSE(fs::exists(page("TOLVAR_MONITOR_TEST.php")));
}

TEST_F(PhpAppTest, TheGeneratedPhpSourceKeepsTheEngineHearingHeartbeats) {
    channel::Listener engine(kNotifyId, testRuntimeFolder(), {}, channel::ListenerRole::Engine);
    fs::copy_file(std::string(CONSOLE_DATA_DIR) + "SrcTemplate.php", appPath + "SrcTemplate.php");
    // The 1 of the answers comes back as the heartbeat's code, and its 3 and 10 come back as
    // 180000 and 600000, each times 60000.
    const SourceAnswers answers{1, true, 3, 10, PageLanguage::Php};
    // The generated source goes into alive.php, which page.php includes as an application's page
    // would.
    writePageFile(web.file("scripts/alive.php"), GenerateSource(appPath, answers), PageLanguage::Php);
    tolvar::testing::writeBytes(web.file("scripts/page.php"),
                                "<?php\nrequire_once __DIR__ . '/alive.php';\necho 'page of the application';\n");
    for (int hit = 0; hit < 3; ++hit) {
        const HttpFetchResult answer = httpFetch("http://" + web_->host() + "/scripts/page.php", 5s);
        EXPECT_EQ(answer.status, 200);
        // The body is exactly the page's own output, and each hit sends one Alive message to the
        // listener.
        EXPECT_EQ(answer.body, "page of the application") << "the source writes nothing into the page";
        const auto heartbeat = engine.receiveFor(5s);
        ASSERT_TRUE(heartbeat) << web_->logs();
        EXPECT_EQ(heartbeat->kind, channel::MessageKind::Alive);
        EXPECT_EQ(heartbeat->code, 1);
        EXPECT_EQ(channel::encode(*heartbeat), "A\t1\t180000\t600000");
    }
}

#ifdef PINGRA_PROGRAM
// Every journal under folder, for a failure's message.
std::string journalIn(const std::string& folder) {
    // Every regular file under the folder is read as ANSI text, with invalid bytes replaced, and
    // joined for the failure message.
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) text += readAnsiFile(entry.path().string(), OnInvalid::Replace);
    return text;
}

// The same window against Pingra's service mode: the engine in person.
TEST_F(AppTestWindow, TheRealEngineAnswersAndRestarts) {
    TempDir install;
    fs::create_directories(install.path() / "app");
    // The symlink puts the program in install/app, where SYSTEM201 is written next to it.
    fs::create_symlink(PINGRA_PROGRAM, install.path() / "app" / "Pingra");
    monitor::testing::AppSpec application;
    application.logFolder = install.file("log");
    writeAnsiText(install.file("app/SYSTEM201"), monitor::testing::settingsXml({application}));
    const std::string restart = install.file("restart.sh");
    // The restart script appends a line to restart.marker, so a restart shows as that file
    // appearing.
    tolvar::testing::writeBytes(restart, "#!/bin/sh\necho restarted >> " + install.file("restart.marker") + "\n");
    ::chmod(restart.c_str(), 0755);
    hklm().setString(common.RegKey, "RestartCommand", restart);
    tolvar::testing::SpawnedProcess engine({install.file("app/Pingra"), "--service", "1"}, install.file("engine.out"));
    const fs::path channel = testRuntimeFolder() / "channel" / kNotifyId;
    // The engine is ready once its channel folder under the runtime folder has an entry.
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return fs::exists(channel) && !fs::is_empty(channel); }))
        << "the engine listens";

    addRoot("/Scripts", web.file("scripts"));
    open();
    click(frmAppTest::kStartButton);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_EQ(result(1), "OK");
    EXPECT_EQ(result(2), "OK");

    box.answers = {MsgResult::Yes};
    click(frmAppTest::kRestartButton);
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return fs::exists(install.file("restart.marker")); }));
    EXPECT_FALSE(fs::exists(page()));

    // The engine follows the store itself (no supervisor tells it here) and reads it again on its own thread.
    hklm().setString(common.RegKey, "RestartCommand", install.file("no-such-program"));
    EXPECT_TRUE(tolvar::testing::waitFor(
        [&] {
            // Each poll starts a whole run, since the engine rereads at a time of its own; the
            // wait allows 30 s and prints the journals on failure.
            click(frmAppTest::kStartButton);
            return result(1) == "NG";
        },
        30s))
        << journalIn(install.file("log"));
    EXPECT_TRUE(advice(1).starts_with("[")) << advice(1);
}
#endif

}  // namespace
}  // namespace tolvar::console
