// `make run`'s demonstration on a clean account: set up by its script, seen
// through the console on its folders, a real hang made by stopping the
// companion, the recovery when it starts again, and nothing left once it is
// removed.
#include <QApplication>
#include <QListWidget>
#include <QTableView>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channel/access.h"
#include "console/core/http_fetch.h"
#include "console/ui/Module1.h"
#include "console/ui/frmMsgMon.h"
#include "platform/ansi_text.h"
#include "platform/places.h"
#include "services/service_manager.h"
#include "services/supervisor_client.h"
#include "tests/support/console_test_context.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace tolvar::console::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tolvar::testing::waitUntil;

constexpr const char* kEngine = "TOLVARAPP0001";
constexpr const char* kCompanion = "tolvar-demo-app";
constexpr const char* kAppName = "デモ (tolvar-demo-app)";
// Generous: the supervisor boots three services on a loaded machine, and a
// hang is noticed 10 s after the last heartbeat.
constexpr int kPatienceMs = 90000;
// For the shell, which reads them as they are.
const std::string kScript = std::string("'") + DEMO_SCRIPT + "'";
const std::string kBuild = std::string("'") + BUILD_FOLDER + "'";

// Whether a process of that pid still runs (an ended one has no command line).
bool running(pid_t pid) {
    return pid > 0 && !::tolvar::testing::readBytes("/proc/" + std::to_string(pid) + "/cmdline").empty();
}

// Every path under root, relative to it.
std::set<std::string> treeOf(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(fs::relative(entry.path(), root).string());
    return paths;
}

class Demonstration : public ::testing::Test {
protected:
    void SetUp() override {
        // What a login gives an account: a home with its state folder, and a runtime folder.
        fs::create_directories(home / ".local" / "state");
        fs::create_directory(runtimeHome);
        ::chmod(runtimeHome.c_str(), 0700);
        before = treeOf(account.path());
        int port = 0;
        ::close(::tolvar::testing::openLoopbackSocket(false, port));
        listen = "127.0.0.1:" + std::to_string(port);
    }

    void TearDown() override {
        closeConsole();
        demo("clean");  // also after a failure: nothing may stay running
    }

    // A command line as a newcomer's shell runs it: none of the test run's own folders.
    ::tolvar::testing::ToolResult shell(const std::string& line) {
        return ::tolvar::testing::runTool(
            "/usr/bin/env",
            {"-u", "TOLVAR_MODE", "-u", "TOLVAR_REGISTRY_DIR", "-u", "TOLVAR_SETTINGS_DIR", "-u", "TOLVAR_RUNTIME_DIR",
             "-u", "XDG_STATE_HOME", "-u", "XDG_CONFIG_HOME", "HOME=" + home.string(),
             "XDG_RUNTIME_DIR=" + runtimeHome.string(), "TOLVAR_DEMO_LISTEN=" + listen, "/bin/sh", "-c", line},
            180s);
    }
    ::tolvar::testing::ToolResult demo(const std::string& command) {
        return shell(kScript + " " + command + " " + kBuild);
    }
    // The companion stopped or started as the README shows.
    void companion(const std::string& verb) {
        const auto done = shell("eval \"$(" + kScript + " env " + kBuild + ")\" && tolvar-sc " + verb + " " + kCompanion);
        EXPECT_EQ(done.exitStatus, 0) << verb << ": " << done.out << done.err;
    }

    // The console on the demonstration's folders, as its main would start there.
    void openConsole() {
        PlacesEnvironment environment;
        environment.mode = "account";
        environment.registryDir = environment.settingsDir = state.string();
        environment.runtimeDir = runtime.string();
        environment.home = home.string();
        places = placesFor(environment, false);
        registry = std::make_unique<RegistryRoots>(places);
        services = services::serviceControlFor(places, *registry);
        context = std::make_unique<ConsoleContext>(ConsoleContext{*registry, *services, messages, folders, files, clock,
                                                                  places, channel::accessFor(places.mode)});
        ASSERT_TRUE(Main(*context, session, (fs::path(BUILD_FOLDER) / "bin").string() + "/", 0ms));
    }

    void closeConsole() {
        for (QWidget* window : QApplication::topLevelWidgets()) window->close();
        session.mainWindow.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        context.reset();
        services.reset();
        registry.reset();
    }

    QTableView* list() { return session.mainWindow->findChild<QTableView*>(frmMain::kList); }
    QString cell(int column) { return list()->model()->index(0, column).data().toString(); }
    QString rowState() { return cell(2); }

    std::string fetch(const std::string& path) {
        try {
            return httpFetch("http://" + listen + path, 5s).body;
        } catch (const std::exception&) {
            return {};
        }
    }
    // The page's row and the API's object of the demonstration application say state.
    bool pageSays(const std::string& said) {
        return fetch("/").find("<td class=\"state\">" + said + "</td><td class=\"name\">" + kAppName + "</td>") !=
               std::string::npos;
    }
    bool apiSays(const std::string& said) {
        return fetch("/api/applications").find("\"state_text\":\"" + said + "\"") != std::string::npos;
    }

    // The texts of the journal's error lines (the fourth field 1, the text last).
    std::vector<std::string> journalErrors() {
        std::vector<std::string> texts;
        const fs::path folder = state / "Log" / kEngine;
        if (!fs::is_directory(folder)) return texts;
        for (const auto& file : fs::directory_iterator(folder)) {
            for (const std::string& line : readAnsiLines(file.path().string(), OnInvalid::Replace)) {
                std::vector<std::string> fields;
                for (std::size_t start = 0, tab;; start = tab + 1) {
                    tab = line.find('\t', start);
                    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                    if (tab == std::string::npos) break;
                }
                if (fields.size() == 5 && fields[3] == "1") texts.push_back(fields[4]);
            }
        }
        return texts;
    }

    services::ServiceState stateOf(const std::string& name) { return services->query(name)->currentState; }

    ::tolvar::testing::TempDir account;
    const fs::path home = account.path() / "home";
    const fs::path runtimeHome = account.path() / "run-user";
    const fs::path state = home / ".local" / "state" / "tolvar-demo";
    const fs::path runtime = runtimeHome / "tolvar-demo";
    std::set<std::string> before;
    std::string listen;

    Places places;
    std::unique_ptr<RegistryRoots> registry;
    std::unique_ptr<services::ServiceControl> services;
    RecordingMessageBox messages;
    FixedFolderDialog folders;
    FixedFileDialog files;
    RecordingClock clock;
    std::unique_ptr<ConsoleContext> context;
    ConsoleSession session;
};

TEST_F(Demonstration, AStoppedCompanionIsAHangEverywhereAndItsStartARecovery) {
    const auto up = demo("up");
    ASSERT_EQ(up.exitStatus, 0) << up.out << up.err;
    EXPECT_NE(up.out.find("http://" + listen + "/"), std::string::npos) << "the page's address told: " << up.out;
    EXPECT_NE(up.out.find("man -l"), std::string::npos) << "how to read the man pages told: " << up.out;
    const auto again = demo("up");
    ASSERT_EQ(again.exitStatus, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("starting the supervisor"), std::string::npos) << "the first one's reused: " << again.out;

    ASSERT_NO_FATAL_FAILURE(openConsole());
    ASSERT_EQ(list()->model()->rowCount(), 1);
    EXPECT_EQ(cell(0), kAppName);
    EXPECT_EQ(cell(1), kEngine);
    ASSERT_TRUE(waitUntil([&] { return rowState() == "監視中"; }, kPatienceMs)) << rowState().toStdString();
    EXPECT_TRUE(waitUntil([&] { return pageSays("監視中") && apiSays("監視中"); }, kPatienceMs)) << fetch("/");
    EXPECT_TRUE(messages.shown.empty());

    list()->setCurrentIndex(list()->model()->index(0, 0));
    session.mainWindow->run(Command::ToolRealtime);
    QListWidget* monitor = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<frmMsgMon*>(window); found && found->isVisible())
            monitor = found->findChild<QListWidget*>(frmMsgMon::kLines);
    ASSERT_NE(monitor, nullptr) << "the real-time monitor open";

    companion("stop");
    EXPECT_EQ(stateOf(kCompanion), services::ServiceState::Stopped);
    ASSERT_TRUE(waitUntil([&] { return rowState() == "応答なし"; }, kPatienceMs)) << rowState().toStdString();
    EXPECT_TRUE(waitUntil([&] { return pageSays("応答なし"); }, kPatienceMs)) << fetch("/");
    EXPECT_TRUE(waitUntil([&] { return apiSays("応答なし"); }, kPatienceMs)) << fetch("/api/applications");
    ASSERT_TRUE(waitUntil([&] { return !journalErrors().empty(); }, kPatienceMs)) << "the hang journaled";
    const QString hang = QString::fromStdString(journalErrors().front());
    EXPECT_TRUE(waitUntil(
        [&] {
            for (int row = 0; row < monitor->count(); ++row)
                if (monitor->item(row)->text().contains(hang)) return true;
            return false;
        },
        kPatienceMs))
        << "the real-time monitor shows " << hang.toStdString();

    companion("start");
    ASSERT_TRUE(waitUntil([&] { return rowState() == "監視中"; }, kPatienceMs)) << rowState().toStdString();
    EXPECT_TRUE(waitUntil([&] { return pageSays("監視中") && apiSays("監視中"); }, kPatienceMs)) << fetch("/");

    // Removed: no process of it left, and the account as it was.
    std::vector<pid_t> pids;
    for (const char* name : {kEngine, kCompanion, "tolvar-web"}) pids.push_back(services->query(name)->pid);
    pids.push_back(std::stoi(::tolvar::testing::readBytes((state / "supervisor.pid").string())));
    for (pid_t pid : pids) EXPECT_TRUE(running(pid)) << pid;
    closeConsole();
    const auto clean = demo("clean");
    ASSERT_EQ(clean.exitStatus, 0) << clean.out << clean.err;
    for (pid_t pid : pids) EXPECT_TRUE(waitUntil([&] { return !running(pid); }, kPatienceMs)) << pid << " still runs";
    EXPECT_EQ(treeOf(account.path()), before);
}

}  // namespace
}  // namespace tolvar::console::testing
