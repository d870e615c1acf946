// The machine's supervisor as its clients meet it: a child process on
// folders of the test's own, driven through SupervisorClient.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "monitor/supervisor/give_up_mail.h"
#include "monitor/supervisor/refusal_report.h"
#include "monitor/supervisor/reload_notifier.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "services/service_manager.h"
#include "services/services_lock.h"
#include "services/supervisor_boot.h"
#include "services/supervisor_client.h"
#include "settings/registry_names.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;
using testing::readBytes;
using testing::TempDir;
using testing::waitFor;

long codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const services::ServiceError& e) {
        return e.code();
    }
    return 0;
}

class SupervisorTest : public ::testing::Test {
protected:
    // A test's services are created once the boot of the empty table has
    // ended: a boot that read the table later would start them itself.
    void SetUp() override {
        startDaemon();
        ASSERT_TRUE(waitFor([&] { return daemonLog().find("automatic services in ") != std::string::npos; }, 10s))
            << daemonLog();
    }

    ~SupervisorTest() override {
        stopDaemon();
        // Nothing left running behind a failed test.
        RegistryRoots roots(state.string());
        services::ServiceManager local(roots.localMachine(), {runtime, {}});
        for (const auto& [name, status] : local.queryAll()) {
            if (status.keeperPid > 0) ::kill(status.keeperPid, SIGKILL);
            if (status.pid > 0) ::kill(-status.pid, SIGKILL);
        }
    }

    void startDaemon() {
        launchDaemon();
        ASSERT_TRUE(waitFor([&] { return codeOf([&] { client.list(); }) == 0; }, 10s)) << daemonLog();
    }

    // Started as a machine's start starts it: nobody asks anything before its boot has ended.
    void launchDaemon() {
        daemon = ::fork();
        if (daemon == 0) {
            int log = ::open(dir.file("daemon.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, 2);
            ::execl(TOLVAR_SUPERVISOR_PROGRAM, TOLVAR_SUPERVISOR_PROGRAM, "--state", state.c_str(), "--runtime",
                    runtime.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // How many boots have ended since the test's first start.
    std::size_t bootsEnded() const {
        const std::string log = daemonLog();
        std::size_t count = 0;
        for (std::size_t at = 0; (at = log.find("automatic services in ", at)) != std::string::npos; ++at) ++count;
        return count;
    }

    // SIGTERM, then the wait for it to stop every service and end: its exit status.
    int stopDaemon() {
        if (daemon <= 0) return -1;
        ::kill(daemon, SIGTERM);
        int status = 0;
        ::waitpid(daemon, &status, 0);
        daemon = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    services::ServiceState stateOf(const std::string& name) { return client.query(name).value().currentState; }
    // How many of the boot's starts wait for a service lock: each holds the lock file open.
    int bootStartsWaiting() const {
        std::ifstream children("/proc/" + std::to_string(daemon) + "/task/" + std::to_string(daemon) + "/children");
        pid_t boot = 0;
        if (!(children >> boot)) return 0;
        int waiting = 0;
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(boot) + "/fd", error))
            waiting += std::filesystem::read_symlink(fd.path(), error) == runtime / "services" / "services.lock";
        return waiting;
    }
    std::string daemonLog() const { return readBytes(dir.file("daemon.log")); }

    TempDir dir;
    std::filesystem::path state = dir.path() / "state";
    std::filesystem::path runtime = dir.path() / "run";
    services::SupervisorClient client{runtime / "supervisor.sock"};
    pid_t daemon = 0;
};

TEST_F(SupervisorTest, ClientControlsServicesThroughTheDaemonAndErrorsKeepTheirNumbers) {
    // Fields with the protocol's separators and escapes come back whole.
    const std::vector<std::string> command{"/bin/sleep", "30", "a\tb\\c\nd"};
    client.create("Sleeper", command, {}, services::StartType::Automatic);
    EXPECT_EQ(client.command("sleeper"), command);
    EXPECT_EQ(client.startType("Sleeper"), services::StartType::Automatic);
    EXPECT_EQ(client.list(), std::vector<std::string>{"Sleeper"});
    EXPECT_EQ(client.query("Nope"), std::nullopt);
    EXPECT_EQ(client.command("Nope"), std::nullopt);

    // sleep refuses the third argument: a failed start with its reason.
    EXPECT_EQ(codeOf([&] { client.start("Sleeper"); }), services::ServiceError::CannotStart);
    ASSERT_TRUE(client.remove("Sleeper"));
    client.create("Sleeper", {"/bin/sleep", "30"});
    client.start("Sleeper");
    auto status = client.query("Sleeper").value();
    EXPECT_EQ(status.currentState, services::ServiceState::Running);
    EXPECT_GT(status.pid, 0);
    ASSERT_EQ(client.queryAll().size(), 1u);
    EXPECT_EQ(client.queryAll()[0].second.pid, status.pid);

    EXPECT_EQ(codeOf([&] { client.start("Sleeper"); }), services::ServiceError::AlreadyRunning);
    EXPECT_EQ(codeOf([&] { client.start("Nope"); }), services::ServiceError::DoesNotExist);
    EXPECT_EQ(codeOf([&] { client.remove("Sleeper"); }), services::ServiceError::StillRunning);
    EXPECT_EQ(codeOf([&] { client.create("a/b", {"/bin/true"}); }), services::ServiceError::InvalidName);

    // The lock and the supervisor's state live in the runtime folder, the log beside the store.
    EXPECT_TRUE(std::filesystem::exists(runtime / "services" / "services.lock"));
    EXPECT_FALSE(std::filesystem::exists(state / "services" / "services.lock"));

    client.pause("Sleeper");
    EXPECT_TRUE(waitFor([&] { return stateOf("Sleeper") == services::ServiceState::Paused; }));
    client.resume("Sleeper");
    client.stop("Sleeper");
    EXPECT_EQ(services::waitWhilePending(client, "Sleeper", services::ServiceState::StopPending).currentState, services::ServiceState::Stopped);
    EXPECT_NE(::kill(status.pid, 0), 0);
    EXPECT_TRUE(client.remove("Sleeper"));
    EXPECT_FALSE(client.remove("Sleeper"));
}

// tolvar-web names who asked; the supervisor journals it with the peer's uid.
TEST_F(SupervisorTest, AStartOrStopNamingWhoAskedIsJournaledWithIt) {
    client.create("TOLVARAPP0002", {"/bin/sleep", "30"});
    client.startFor("TOLVARAPP0002", "web:alice");
    EXPECT_EQ(stateOf("TOLVARAPP0002"), services::ServiceState::Running);
    client.stopFor("TOLVARAPP0002", "api:chat");
    EXPECT_EQ(services::waitWhilePending(client, "TOLVARAPP0002", services::ServiceState::StopPending).currentState, services::ServiceState::Stopped);
    EXPECT_EQ(codeOf([&] { client.stopFor("TOLVARAPP0002", "api:chat"); }), services::ServiceError::NotActive);
    const std::string uid = " (uid " + std::to_string(::getuid()) + ")";
    EXPECT_TRUE(waitFor([&] { return daemonLog().find("stop of TOLVARAPP0002 asked by api:chat" + uid) != std::string::npos; }))
        << daemonLog();
    EXPECT_NE(daemonLog().find("start of TOLVARAPP0002 asked by web:alice" + uid), std::string::npos) << daemonLog();
    EXPECT_EQ(daemonLog().find("asked by api:chat", daemonLog().find("asked by api:chat") + 1), std::string::npos)
        << "the refused stop is not journaled";
}

// The list comes from what the supervisor keeps in memory: it follows each
// change of a service, whoever makes it: a start, pause and stop asked of it,
// a crash and the keeper's start again, and a start, stop, creation and
// removal by another process, as its boot and tolvar-sc without it make them.
TEST_F(SupervisorTest, TheListFollowsEveryChangeOfAService) {
    RegistryRoots roots(state.string());
    services::ServiceManager local(roots.localMachine(), {runtime, {}});
    const auto listed = [&](const std::string& name) -> std::optional<services::ServiceStatus> {
        for (const auto& [listedName, status] : client.queryAll())
            if (listedName == name) return status;
        return std::nullopt;
    };
    const auto listedAs = [&](const std::string& name, services::ServiceState wanted) {
        const auto status = listed(name);
        return status && status->currentState == wanted;
    };
    client.create("Sleeper", {"/bin/sleep", "300"});
    client.create("Other", {"/bin/sleep", "300"});
    EXPECT_TRUE(listedAs("Sleeper", services::ServiceState::Stopped));

    client.start("Sleeper");
    const services::ServiceStatus first = listed("Sleeper").value();
    EXPECT_EQ(first.currentState, services::ServiceState::Running);
    EXPECT_EQ(first.pid, local.query("Sleeper")->pid);

    ::kill(first.pid, SIGKILL);
    EXPECT_TRUE(waitFor([&] { return listedAs("Sleeper", services::ServiceState::StartPending); })) << daemonLog();
    EXPECT_TRUE(waitFor([&] { return listedAs("Sleeper", services::ServiceState::Running); }, 10s)) << daemonLog();
    EXPECT_NE(listed("Sleeper")->pid, first.pid);
    EXPECT_EQ(listed("Sleeper")->pid, local.query("Sleeper")->pid);

    client.pause("Sleeper");
    EXPECT_TRUE(listedAs("Sleeper", services::ServiceState::Paused));
    client.resume("Sleeper");
    EXPECT_TRUE(waitFor([&] { return listedAs("Sleeper", services::ServiceState::Running); }));
    // Paused and continued by hand, not through the supervisor.
    const pid_t running = listed("Sleeper")->pid;
    ::kill(running, SIGSTOP);
    EXPECT_TRUE(waitFor([&] { return listedAs("Sleeper", services::ServiceState::Paused); })) << daemonLog();
    ::kill(running, SIGCONT);
    EXPECT_TRUE(waitFor([&] { return listedAs("Sleeper", services::ServiceState::Running); })) << daemonLog();
    client.stop("Sleeper");
    EXPECT_TRUE(waitFor([&] { return listedAs("Sleeper", services::ServiceState::Stopped); }));

    local.start("Other");
    EXPECT_TRUE(waitFor([&] { return listedAs("Other", services::ServiceState::Running); })) << daemonLog();
    EXPECT_EQ(listed("Other")->pid, local.query("Other")->pid);
    local.stop("Other");
    EXPECT_TRUE(waitFor([&] { return listedAs("Other", services::ServiceState::Stopped); })) << daemonLog();

    local.create("Late", {"/bin/sleep", "300"});
    EXPECT_TRUE(waitFor([&] { return listedAs("Late", services::ServiceState::Stopped); })) << daemonLog();
    ASSERT_TRUE(local.remove("Late"));
    EXPECT_TRUE(waitFor([&] { return !listed("Late"); })) << daemonLog();
    EXPECT_EQ(client.list(), (std::vector<std::string>{"Sleeper", "Other"}));
}

// The incident history lives beside the machine store and is written at
// each hang of every engine: the supervisor follows the store by its own
// files, and the history's writes wake none of its threads.
TEST_F(SupervisorTest, WritesOfADatabaseBesideTheStoreWakeNoThreadOfTheSupervisor) {
    const auto wakes = [&] {
        long count = 0;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(daemon) + "/task", error)) {
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) count += std::stol(line.substr(24));
        }
        return count;
    };
    client.queryAll();  // every thread begun
    Registry history((state / "history.db").string());
    history.setString("Incidents", "Last", "0");
    std::this_thread::sleep_for(500ms);
    const long before = wakes();
    for (int i = 1; i <= 40; ++i) {
        history.setString("Incidents", "Last", std::to_string(i));
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(wakes() - before, 10);
}

TEST_F(SupervisorTest, AMissingDaemonIsAClearError) {
    stopDaemon();
    try {
        client.list();
        FAIL() << "no error";
    } catch (const services::ServiceError& e) {
        EXPECT_EQ(e.code(), services::ServiceError::SupervisorUnavailable);
        EXPECT_EQ(std::string(e.what()), "the supervisor does not run: " + (runtime / "supervisor.sock").string() +
                                             ": No such file or directory");
    }
}

TEST_F(SupervisorTest, APeerOutsideTheAdministratorsIsRefusedAndLogged) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another account";
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(runtime.c_str(), 0755);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::string what = "no error";
        for (int attempt = 0; attempt < 5; ++attempt) {  // a stranger who insists
            try {
                client.create("Intruder", {"/bin/sh"});
            } catch (const services::ServiceError& e) {
                what = std::to_string(e.code()) + " " + e.what();
            }
        }
        [[maybe_unused]] auto written = ::write(answer[1], what.data(), what.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    char buffer[512] = {};
    [[maybe_unused]] auto got = ::read(answer[0], buffer, sizeof buffer - 1);
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(std::string(buffer),
              "5 the supervisor takes requests only from root, its own account and members of tolvar-admin; "
              "uid 65534 is none of them");
    const std::string log = daemonLog();
    EXPECT_NE(log.find("refused a request from uid 65534 (pid " + std::to_string(child) + ")"), std::string::npos);
    EXPECT_EQ(log.find("refused"), log.rfind("refused")) << "the others wait for a line a minute later\n" << log;
    EXPECT_TRUE(client.list().empty());
}

TEST_F(SupervisorTest, ARestartOfTheMachineBringsBackExactlyTheAutomaticServices) {
    client.create("Auto", {"/bin/sleep", "300"}, {}, services::StartType::Automatic);
    client.create("Demand", {"/bin/sleep", "300"});
    client.start("Auto");
    client.start("Demand");
    const pid_t autoPid = client.query("Auto")->pid;
    const pid_t demandPid = client.query("Demand")->pid;

    // SIGTERM stops every service before the daemon ends.
    EXPECT_EQ(stopDaemon(), 0) << daemonLog();
    EXPECT_NE(::kill(autoPid, 0), 0);
    EXPECT_NE(::kill(demandPid, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(runtime / "supervisor.sock"));

    std::filesystem::remove_all(runtime);  // what a restart does to /run
    startDaemon();
    EXPECT_TRUE(waitFor([&] { return stateOf("Auto") == services::ServiceState::Running; }, 10s)) << daemonLog();
    EXPECT_EQ(stateOf("Demand"), services::ServiceState::Stopped);
    EXPECT_NE(client.query("Auto")->pid, autoPid);
}

// The boot writes the table through a connection of its own: the very first
// answer after it, and every answer while it goes on, is what query says.
TEST_F(SupervisorTest, TheListIsRightFromTheFirstAnswerAfterABoot) {
    constexpr int kAutomatic = 60;  // more than the boot starts side by side
    const auto nameOf = [](int i) { return "Auto" + std::to_string(100 + i); };
    for (int i = 0; i < kAutomatic; ++i) client.create(nameOf(i), {"/bin/sleep", "300"}, {}, services::StartType::Automatic);
    client.create("Demand", {"/bin/sleep", "300"});
    ASSERT_EQ(stopDaemon(), 0) << daemonLog();
    std::filesystem::remove_all(runtime);  // what a restart does to /run

    launchDaemon();
    ASSERT_TRUE(waitFor([&] { return bootsEnded() == 2; }, 60s)) << daemonLog();
    RegistryRoots roots(state.string());
    services::ServiceManager local(roots.localMachine(), {runtime, {}});
    const auto listed = client.queryAll();
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(kAutomatic + 1));
    for (const auto& [name, status] : listed) {
        EXPECT_STREQ(services::serviceStateName(status.currentState),
                     services::serviceStateName(name == "Demand" ? services::ServiceState::Stopped : services::ServiceState::Running))
            << name;
        EXPECT_EQ(status.pid, local.query(name)->pid) << name;
    }

    // While a boot goes on: a service the list reads as running runs.
    ASSERT_EQ(stopDaemon(), 0) << daemonLog();
    std::filesystem::remove_all(runtime);
    launchDaemon();
    ASSERT_TRUE(waitFor([&] { return codeOf([&] { client.list(); }) == 0; }, 10s)) << daemonLog();
    while (bootsEnded() < 3) {
        std::map<std::string, services::ServiceStatus> truth;
        for (auto& [name, status] : local.queryAll()) truth.emplace(name, status);
        for (const auto& [name, status] : client.queryAll()) {
            // Started between the two reads, or not: never listed as running while it is not.
            if (status.currentState == services::ServiceState::Running) {
                EXPECT_GT(status.pid, 0) << name;
            }
            if (truth[name].currentState == services::ServiceState::Running) {
                EXPECT_STREQ(services::serviceStateName(status.currentState), services::serviceStateName(services::ServiceState::Running)) << name;
            }
        }
    }
}

// The boot starts the automatic services side by side and the socket answers
// meanwhile: one service whose start cannot go on (its lock is held) holds up
// neither the others nor the requests.
TEST_F(SupervisorTest, RequestsAreAnsweredWhileTheAutomaticServicesStartSideBySide) {
    const std::vector<std::string> others{"Auto1", "Auto2", "Auto3", "Auto4"};
    client.create("Held", {"/bin/sleep", "300"}, {}, services::StartType::Automatic);
    for (const auto& name : others) client.create(name, {"/bin/sleep", "300"}, {}, services::StartType::Automatic);
    ASSERT_EQ(stopDaemon(), 0) << daemonLog();

    std::optional<services::ServiceLock> held(std::in_place, (runtime / "services" / "services.lock").string(), "Held");
    startDaemon();
    const auto othersRun = [&] {
        return std::all_of(others.begin(), others.end(),
                           [&](const std::string& name) { return stateOf(name) == services::ServiceState::Running; });
    };
    // Within the time the held start waits for its lock before it gives up.
    EXPECT_TRUE(waitFor(othersRun, services::ServiceLock::kWait - 2s)) << daemonLog();
    EXPECT_EQ(stateOf("Held"), services::ServiceState::Stopped);
    held.reset();
    EXPECT_TRUE(waitFor([&] { return stateOf("Held") == services::ServiceState::Running; }, 20s)) << daemonLog();
}

// Its boot runs in a process of its own, which must not outlive it.
TEST_F(SupervisorTest, ASupervisorKilledOutrightStartsNoFurtherServiceOfItsBoot) {
    constexpr int kServices = 100;  // more than the boot starts side by side
    const auto nameOf = [](int i) { return "Auto" + std::to_string(1000 + i); };
    for (int i = 0; i < kServices; ++i) client.create(nameOf(i), {"/bin/sleep", "300"}, {}, services::StartType::Automatic);
    ASSERT_EQ(stopDaemon(), 0) << daemonLog();

    // Every start of the boot waits for its lock meanwhile.
    std::vector<std::unique_ptr<services::ServiceLock>> held;
    for (int i = 0; i < kServices; ++i)
        held.push_back(std::make_unique<services::ServiceLock>((runtime / "services" / "services.lock").string(), nameOf(i)));
    startDaemon();
    ASSERT_TRUE(waitFor([&] { return bootStartsWaiting() > 0; }, 10s)) << daemonLog();
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
    daemon = 0;
    held.clear();

    RegistryRoots roots(state.string());
    services::ServiceManager local(roots.localMachine(), {runtime, {}});
    const auto running = [&] {
        int count = 0;
        for (const auto& [name, status] : local.queryAll()) count += status.currentState == services::ServiceState::Running;
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return running() > 0; }, 20s)) << "the starts under way end" << daemonLog();
    std::this_thread::sleep_for(3s);  // time enough for the rest, were the boot still going
    EXPECT_LT(running(), kServices) << daemonLog();
}

TEST(RefusalReportTest, TheFirstRefusalIsLoggedAtOnceTheRestOnceAMinuteWithTheirCount) {
    using supervisor::RefusalReport;
    RefusalReport report;
    const auto start = RefusalReport::Clock::time_point{} + 1h;
    EXPECT_EQ(report.refused(1001, 10, start), "refused a request from uid 1001 (pid 10)");
    EXPECT_EQ(report.nextLine(), std::nullopt);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(report.refused(1002, 20 + i, start + i * 1s), std::nullopt);
    EXPECT_EQ(report.nextLine(), start + 60s);
    EXPECT_EQ(report.due(start + 59s), std::nullopt);
    EXPECT_EQ(report.due(start + 60s), "refused 5 requests since the last such line, the last from uid 1002 (pid 24)");
    EXPECT_EQ(report.nextLine(), std::nullopt);
    EXPECT_EQ(report.due(start + 200s), std::nullopt) << "nothing held back";
    // Within the minute after a count, the next refusal waits too; long after, it is logged at once.
    EXPECT_EQ(report.refused(1003, 30, start + 61s), std::nullopt);
    EXPECT_EQ(report.due(start + 120s), "refused 1 request since the last such line, the last from uid 1003 (pid 30)");
    EXPECT_EQ(report.refused(1004, 40, start + 300s), "refused a request from uid 1004 (pid 40)");
}

TEST(EngineCommandTest, OnlyTheEngineProgramInServiceModeIsAnEngine) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases{
        {{"/opt/tolvar/Pingra", "--service", "3"}, true},
        {{"Pingra", "--service", "12"}, true},
        {{"/opt/tolvar/Pingra", "-i", "3"}, false},
        {{"/opt/tolvar/Pingra"}, false},
        {{"/bin/sleep", "--service", "3"}, false},
        {{"/opt/tolvar/NotPingra", "--service", "3"}, false},
        {{}, false},
    };
    for (const auto& [command, engine] : cases) {
        EXPECT_EQ(supervisor::isEngineCommand(command), engine) << (command.empty() ? "" : command[0]);
    }
}

TEST_F(SupervisorTest, GivingUpMailsTheAdministratorWithTheLastLogLines) {
    testing::SmtpTestServer smtp(MAIL_TEST_SCRIPTS);
    {
        RegistryRoots roots(state.string());
        Registry& hklm = roots.localMachine();
        hklm.setString(settings::kRegKey, settings::kSmtpIpValue, "127.0.0.1");
        hklm.setString(settings::kRegKey, settings::kSmtpPortValue, std::to_string(smtp.port()));
        hklm.setString(settings::kRegKey, settings::kAdminMailValue, "admin@example.com");
        client.create("Crasher", {"/bin/sh", "-c", "echo crashing soon; sleep 0.3; exit 3"});
        hklm.setDWord(services::ServiceManager(hklm).keyOf("Crasher"), "RestartDelay", 1);
    }
    client.start("Crasher");
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 20s)) << daemonLog();
    EXPECT_EQ(smtp.recorded(1, "rcpt"), "admin@example.com");
    const std::string mail = smtp.recorded(1, "eml");
    EXPECT_NE(mail.find("Subject: Tolvar: monitoring of Crasher has stopped"), std::string::npos) << mail;
    EXPECT_NE(mail.find("crashing soon"), std::string::npos) << mail;
    EXPECT_NE(mail.find("monitoring of the service has stopped"), std::string::npos) << mail;
    const std::string log = readBytes((state / "services" / "Crasher.log").string());
    EXPECT_TRUE(waitFor([&] {
        return readBytes((state / "services" / "Crasher.log").string())
                   .find("mailed admin@example.com that monitoring of Crasher has stopped") != std::string::npos;
    })) << log;
    EXPECT_EQ(stateOf("Crasher"), services::ServiceState::Stopped);
}

// The shipped unit, pointed at the supervisor built here, passes systemd's own check.
TEST(SupervisorUnitTest, TheUnitVerifies) {
    auto analyze = resolveProgram("systemd-analyze");
    if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed";
    std::string unit = readBytes(TOLVAR_SUPERVISOR_UNIT);
    for (const auto& [placeholder, program] : {std::pair{"@TOLVAR_SUPERVISOR@", TOLVAR_SUPERVISOR_PROGRAM},
                                               std::pair{"@TOLVAR_RUNONCE@", TOLVAR_RUNONCE_PROGRAM}})
        unit.replace(unit.find(placeholder), std::string_view(placeholder).size(), program);
    // A supervisor that cannot start is a failed unit, not one passed over;
    // the start-up entries it refuses are not.
    EXPECT_NE(unit.find(std::string("\nExecStart=") + TOLVAR_SUPERVISOR_PROGRAM + "\n"), std::string::npos);
    EXPECT_NE(unit.find(std::string("\nExecStartPre=-") + TOLVAR_RUNONCE_PROGRAM + "\n"), std::string::npos);
    EXPECT_NE(unit.find("\nUser=tolvar\n"), std::string::npos);
    TempDir dir;
    const std::string file = dir.file("tolvar.service");
    testing::writeBytes(file, unit);
    auto verify = runProcess({*analyze, "verify", "--man=no", file}, 60s);
    EXPECT_TRUE(verify.succeeded()) << verify.output;
    EXPECT_EQ(verify.output, "");
}

}  // namespace
}  // namespace tolvar
