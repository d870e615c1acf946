// tolvar-sc through the real program, as an administrator uses it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/process.h"
#include "platform/registry.h"
#include "services/service_manager.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/wait_for.h"

namespace tolvar::services {
namespace {

using namespace std::chrono_literals;
using testing::runTool;
using testing::ToolResult;
using testing::waitFor;

// Each test gets a folder of its own for the registry, and the tool inherits TOLVAR_REGISTRY_DIR,
// so the tool and the test share one store.
class ScToolTest : public ::testing::Test {
protected:
    ScToolTest() { ::setenv("TOLVAR_REGISTRY_DIR", dir.path().c_str(), 1); }
    // Keepers are killed first so they cannot start their services again. Each service is then
    // killed through its process group (the negative pid). Any process still bearing the marker
    // goes last.
    ~ScToolTest() override {
        // Leave nothing running behind a failed test, nor a keeper to start it again.
        Registry registry((dir.path() / "HKLM.db").string());
        for (const auto& [name, status] : ServiceManager(registry).queryAll()) {
            if (status.keeperPid > 0) ::kill(status.keeperPid, SIGKILL);
            if (status.pid > 0) ::kill(-status.pid, SIGKILL);
        }
        for (pid_t pid : withMarker()) ::kill(pid, SIGKILL);
        ::unsetenv("TOLVAR_REGISTRY_DIR");
    }

    // Every run of the tool is limited to 60 s.
    static ToolResult sc(const std::vector<std::string>& args) { return runTool(TOLVAR_SC_PROGRAM, args, 60s); }

    // A shell service that logs its pid and runs until stopped; `marker` names
    // this test's processes on their command lines.
    void createLooping(const std::string& name, const std::string& trap = "", const std::vector<std::string>& options = {}) {
        // Options such as "--start auto" must come between "create" and the name.
        std::vector<std::string> args = {"create"};
        args.insert(args.end(), options.begin(), options.end());
        // The marker becomes the shell's $0. It shows on the command line but plays no part in the
        // script. The trap goes first so it is set before the pid is logged.
        args.insert(args.end(), {name, "/bin/sh", "-c", trap + "echo $$; while :; do sleep 0.05; done", marker()});
        ASSERT_EQ(sc(args).exitStatus, 0) << name;
    }

    // The temporary folder's name differs from test to test, so one test never counts or kills
    // another's processes.
    std::string marker() const { return "svc-" + dir.path().filename().string(); }

    // Every live process whose command line holds the marker, but for one
    // forked by another such process: a service's shell forks for each
    // sleep, and the child bears the shell's command line until its exec.
    std::vector<pid_t> withMarker() const {
        // Maps each marked pid to its parent pid, so forked children can be dropped afterwards.
        std::map<pid_t, pid_t> marked;  // pid: parent
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename().string();
            // Only the entries of /proc whose names are all digits are processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string cmdline, stat;
            try {
                cmdline = testing::readBytes(entry.path() / "cmdline");
                stat = testing::readBytes(entry.path() / "stat");
            } catch (const std::exception&) {
                continue;  // the process ended while it was read
            }
            const pid_t pid = std::stoi(name);
            // "pid (comm) state ppid ...": the comm may hold spaces and parentheses.
            const std::size_t end = stat.rfind(')');
            if (cmdline.find(marker()) == std::string::npos || !processStartTime(pid) || end == std::string::npos)
                continue;
            marked[pid] = static_cast<pid_t>(std::atoi(stat.c_str() + std::min(end + 4, stat.size())));
        }
        std::vector<pid_t> found;
        // Only processes whose parent is unmarked are kept. A fork of a service's shell has a
        // marked parent, so each service counts once.
        for (const auto& [pid, parent] : marked)
            if (!marked.contains(parent)) found.push_back(pid);
        return found;
    }

    // The tool writes each service's output to services/<name>.log under the registry folder.
    std::string log(const std::string& name) { return testing::readBytes(dir.file("services/" + name + ".log")); }
    std::string query(const std::string& name) { return sc({"query", name}).out; }
    // Writes StopTimeout straight into the service's key, bypassing the tool; the text is parsed
    // with stoull and narrowed to 32 bits.
    void setStopTimeout(const std::string& name, const std::string& ms) {
        Registry registry((dir.path() / "HKLM.db").string());
        registry.setDWord(ServiceManager(registry).keyOf(name), "StopTimeout",
                          static_cast<std::uint32_t>(std::stoull(ms)));
    }

    testing::TempDir dir;
};

TEST_F(ScToolTest, RefusalsSayWhatIsWrongAndLeaveTheServiceStopped) {
    // With mode 0644 the script cannot be run, and the message must say "Permission denied".
    std::string noExec = dir.file("noexec");
    testing::writeBytes(noExec, "#!/bin/sh\n");
    ::chmod(noExec.c_str(), 0644);
    std::string badFormat = dir.file("badformat");
    // The file is marked executable, but its content is no program the system can load, so the
    // start fails with an exec format error.
    testing::writeBytes(badFormat, "\x7f" "ELF not really");
    ::chmod(badFormat.c_str(), 0755);
    ASSERT_EQ(sc({"create", "Idle", "/bin/sleep", "60"}).exitStatus, 0);
    ASSERT_EQ(sc({"create", "NoExec", noExec}).exitStatus, 0);
    ASSERT_EQ(sc({"create", "Folder", dir.path().string()}).exitStatus, 0);
    ASSERT_EQ(sc({"create", "Missing", dir.file("missing")}).exitStatus, 0);
    ASSERT_EQ(sc({"create", "NotOnPath", "no-such-program-anywhere"}).exitStatus, 0);
    ASSERT_EQ(sc({"create", "BadFormat", badFormat}).exitStatus, 0);
    // These two end at once, one with exit status 3 and one killed by its own SIGKILL, so each
    // start is refused with the reason it ended.
    ASSERT_EQ(sc({"create", "Instant", "/bin/sh", "-c", "echo bye; exit 3"}).exitStatus, 0);
    ASSERT_EQ(sc({"create", "Killed", "/bin/sh", "-c", "kill -9 $$"}).exitStatus, 0);

    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        std::string err;  // a part of standard error
    };
    // Usage mistakes exit with 2, and failures of an action on a service exit with 1 and give the
    // error number in the message. err only has to appear somewhere in standard error.
    const std::vector<Case> cases = {
        {{}, 2, "usage: tolvar-sc"},
        {{"frob", "Idle"}, 2, "unknown command: frob"},
        {{"start"}, 2, "usage: tolvar-sc"},
        {{"create", "--start", "sometimes", "X", "/bin/true"}, 2, "--start takes auto or demand"},
        {{"create", "a/b", "/bin/true"}, 1, "(error 123)"},
        {{"create", "two\nlines", "/bin/true"}, 1, "no control character (error 123)"},
        {{"create", "IDLE", "/bin/true"}, 1, "IDLE: the service exists already (error 1073)"},
        {{"query", "Nope"}, 1, "Nope: the service does not exist (error 1060)"},
        {{"start", "Nope"}, 1, "Nope: the service does not exist (error 1060)"},
        {{"delete", "Nope"}, 1, "Nope: the service does not exist (error 1060)"},
        {{"stop", "Idle"}, 1, "Idle: the service is not running (error 1062)"},
        {{"pause", "Idle"}, 1, "(error 1062)"},
        {{"continue", "Idle"}, 1, "(error 1062)"},
        {{"start", "NoExec"}, 1, noExec + ": it is not executable (Permission denied) (error 1053)"},
        {{"start", "Folder"}, 1, "it is a folder, not a program (error 1053)"},
        {{"start", "Missing"}, 1, dir.file("missing") + ": no such file (error 1053)"},
        {{"start", "NotOnPath"}, 1, "no-such-program-anywhere: not found in the folders of PATH (error 1053)"},
        {{"start", "BadFormat"}, 1, badFormat + ": Exec format error (error 1053)"},
        {{"start", "Instant"}, 1, "Instant: the program ended at once (exit status 3); see " + dir.file("services/Instant.log")},
        {{"start", "Killed"}, 1, "the program ended at once (killed by signal SIGKILL)"},
    };
    for (const auto& c : cases) {
        // The first and last arguments name the case in a failure message; a run with no arguments
        // shows "(none)".
        std::string shown = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
        ToolResult result = sc(c.args);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << shown;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << shown << ": " << result.err;
        // Every refused start of a service that exists must leave it stopped.
        if (c.args.size() == 2 && c.args[0] == "start" && c.args[1] != "Nope") {
            EXPECT_EQ(query(c.args[1]), "1 STOPPED\n") << shown;
        }
    }
    // The log named in Instant's message really holds what the program wrote.
    EXPECT_EQ(log("Instant"), "bye\n");
    EXPECT_TRUE(withMarker().empty());
}

TEST_F(ScToolTest, HelpAndVersionGoToStandardOutput) {
    for (const auto& option : {"--help", "--version"}) {
        ToolResult result = sc({option});
        EXPECT_EQ(result.exitStatus, 0) << option;
        EXPECT_TRUE(result.out.starts_with(option == std::string("--help") ? "usage: tolvar-sc" : "tolvar-sc (Tolvar) "))
            << result.out;
        EXPECT_EQ(result.err, "") << option;
    }
}

TEST_F(ScToolTest, ConcurrentStartsRunOneInstanceThatStopEnds) {
    createLooping("Race");
    std::string script;
    // Six copies of the tool start at once in the background. "$0" is the tool's path, passed as
    // the last argument below, and the lowercase name also checks that names ignore case.
    for (int i = 0; i < 6; ++i) script += "\"$0\" start race & ";
    script += "wait";
    auto race = runProcess({"/bin/sh", "-c", script, TOLVAR_SC_PROGRAM}, 60s);
    ASSERT_TRUE(race.succeeded()) << race.output;

    std::istringstream lines(race.output);
    int running = 0, refused = 0;
    for (std::string line; std::getline(lines, line);) {
        // Exactly one start may report RUNNING; the other five must be refused with 1056.
        if (line == "4 RUNNING") ++running;
        if (line.ends_with("race: an instance of the service is already running (RUNNING) (error 1056)")) ++refused;
    }
    EXPECT_EQ(running, 1) << race.output;
    EXPECT_EQ(refused, 5) << race.output;
    // One marked process and one pid line in the log: only one instance of the shell ever ran.
    EXPECT_EQ(withMarker().size(), 1u);
    std::string pids = log("Race");
    EXPECT_EQ(std::count(pids.begin(), pids.end(), '\n'), 1) << pids;

    ToolResult stop = sc({"stop", "Race"});
    EXPECT_EQ(stop.exitStatus, 0) << stop.err;
    EXPECT_EQ(stop.out, "1 STOPPED\n");
    EXPECT_TRUE(waitFor([&] { return withMarker().empty(); })) << "orphans left";
}

TEST_F(ScToolTest, ListsAsJson) {
    EXPECT_EQ(sc({"list", "--json"}).out, "[]\n");
    // The quote in the name checks escaping in JSON; the name is later given in lowercase.
    createLooping("Svc\"1");
    createLooping("Idle");
    EXPECT_EQ(sc({"start", "svc\"1"}).out, "4 RUNNING\n");
    const std::string json = sc({"list", "--json"}).out;
    Registry registry((dir.path() / "HKLM.db").string());
    // The pid is read from the registry so the exact JSON text of the running service can be
    // built.
    const std::string pid = std::to_string(ServiceManager(registry).query("Svc\"1").value_or(ServiceStatus{}).pid);
    EXPECT_NE(json.find("{\"name\":\"Svc\\\"1\",\"state\":4,\"state_name\":\"RUNNING\",\"pid\":" + pid + "}"), std::string::npos)
        << json;
    // A stopped service shows state 1 and a null pid.
    EXPECT_NE(json.find("{\"name\":\"Idle\",\"state\":1,\"state_name\":\"STOPPED\",\"pid\":null}"), std::string::npos) << json;
    EXPECT_TRUE(json.starts_with("[{") && json.ends_with("}]\n")) << json;
    // An unknown format counts as a usage mistake and exits with 2.
    EXPECT_EQ(sc({"list", "--xml"}).exitStatus, 2);
    EXPECT_EQ(sc({"stop", "svc\"1"}).out, "1 STOPPED\n");
}

TEST_F(ScToolTest, PauseContinueAndStopThroughTheTool) {
    createLooping("Svc");
    EXPECT_EQ(sc({"start", "svc"}).out, "4 RUNNING\n");
    EXPECT_EQ(sc({"pause", "svc"}).out, "7 PAUSED\n");
    EXPECT_EQ(sc({"continue", "svc"}).out, "4 RUNNING\n");
    // A running service cannot be deleted; the refusal goes to standard error with error 1072.
    EXPECT_EQ(sc({"delete", "svc"}).err, "tolvar-sc: delete: svc: the service is RUNNING; stop it before deleting it (error 1072)\n");
    EXPECT_EQ(sc({"stop", "svc"}).out, "1 STOPPED\n");
    EXPECT_EQ(sc({"delete", "svc"}).exitStatus, 0);
    EXPECT_EQ(sc({"list"}).out, "");
}

TEST_F(ScToolTest, AServiceIgnoringTheStopIsKilledAfterItsTimeOut) {
    // The shell ignores SIGTERM, so only the kill after the timeout can end it.
    createLooping("Stubborn", "trap '' TERM; ");
    setStopTimeout("Stubborn", "700");
    ASSERT_EQ(sc({"start", "Stubborn"}).exitStatus, 0);
    // The pid line is written after the trap, so once it appears the stop cannot end the shell
    // early.
    ASSERT_TRUE(waitFor([&] { return log("Stubborn").ends_with("\n"); })) << "the trap is set";
    auto begin = std::chrono::steady_clock::now();
    ToolResult stop = sc({"stop", "Stubborn"});
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(stop.exitStatus, 0) << stop.err;
    EXPECT_EQ(stop.out, "1 STOPPED\n");
    // With StopTimeout at 700 ms, the stop cannot report STOPPED sooner than that.
    EXPECT_GE(took, 700ms);
    EXPECT_TRUE(waitFor([&] { return withMarker().empty(); }));
}

// A stop that cannot be carried out: the supervisor that would carry it is
// itself stopped (as by a debugger). The tool says so and fails; once the
// supervisor runs again the stop completes.
TEST_F(ScToolTest, AStopThatCannotFinishFailsWithTheState) {
    createLooping("Frozen");
    setStopTimeout("Frozen", "300");
    ASSERT_EQ(sc({"start", "Frozen"}).exitStatus, 0);
    Registry registry((dir.path() / "HKLM.db").string());
    auto supervisor =
        static_cast<pid_t>(registry.getDWord(ServiceManager(registry).keyOf("Frozen"), "SupervisorPid").value());
    // SIGSTOP freezes the supervisor, so the stop asked next cannot finish within its 300 ms
    // timeout.
    ASSERT_EQ(::kill(supervisor, SIGSTOP), 0);

    ToolResult stop = sc({"stop", "Frozen"});
    EXPECT_EQ(stop.exitStatus, 1);
    // The tool prints the state it last saw to standard output, then fails with 1053.
    EXPECT_EQ(stop.out, "3 STOP_PENDING\n");
    EXPECT_EQ(stop.err, "tolvar-sc: stop: Frozen: the service did not stop in time; it is still 3 STOP_PENDING (error 1053)\n");
    // Meanwhile nothing else may act on it.
    EXPECT_NE(sc({"start", "Frozen"}).err.find("already running (STOP_PENDING) (error 1056)"), std::string::npos);
    // While the stop is pending, start is refused with 1056 and pause with 1061.
    EXPECT_NE(sc({"pause", "Frozen"}).err.find("(error 1061)"), std::string::npos);
    EXPECT_EQ(sc({"stop", "Frozen"}).exitStatus, 1) << "a second stop waits for the first";

    ::kill(supervisor, SIGCONT);
    EXPECT_TRUE(waitFor([&] { return query("Frozen") == "1 STOPPED\n"; }));
    EXPECT_TRUE(waitFor([&] { return withMarker().empty(); }));
}

TEST_F(ScToolTest, BootStartsTheAutomaticServicesOnly) {
    createLooping("AutoOne", "", {"--start", "auto"});
    createLooping("OnDemand", "", {"--start", "demand"});
    createLooping("AutoTwo", "", {"--start", "auto"});
    ASSERT_EQ(sc({"create", "--start", "auto", "AutoBroken", dir.file("missing")}).exitStatus, 0);
    Registry registry((dir.path() / "HKLM.db").string());
    // The option --start sets Start: 2 for auto and 3 for demand.
    EXPECT_EQ(registry.getDWord(ServiceManager(registry).keyOf("AutoOne"), "Start"), 2u);
    EXPECT_EQ(registry.getDWord(ServiceManager(registry).keyOf("OnDemand"), "Start"), 3u);

    ToolResult boot = sc({"boot"});
    EXPECT_EQ(boot.exitStatus, 1) << "the broken service is reported";
    // Standard output holds one line per started service, its name and state separated by a TAB.
    // The broken one is reported on standard error and makes the exit status 1.
    EXPECT_EQ(boot.out, "AutoOne\t4 RUNNING\nAutoTwo\t4 RUNNING\n");
    EXPECT_NE(boot.err.find("AutoBroken: cannot run"), std::string::npos) << boot.err;
    EXPECT_EQ(query("OnDemand"), "1 STOPPED\n");

    // A second boot leaves the running ones alone.
    ASSERT_EQ(sc({"delete", "AutoBroken"}).exitStatus, 0);
    // After the second boot there are still two marked processes, so the services already running
    // were not started again.
    EXPECT_EQ(sc({"boot"}).exitStatus, 0);
    EXPECT_EQ(withMarker().size(), 2u);

    ToolResult stopAll = sc({"stop-all"});
    EXPECT_EQ(stopAll.exitStatus, 0) << stopAll.err;
    // stop-all reports each stopped service in the same name, TAB, state form.
    EXPECT_EQ(stopAll.out, "AutoOne\t1 STOPPED\nAutoTwo\t1 STOPPED\n");
    EXPECT_TRUE(waitFor([&] { return withMarker().empty(); }));
}

}  // namespace
}  // namespace tolvar::services
