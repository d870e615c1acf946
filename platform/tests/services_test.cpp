/*
 * Exercises ServiceManager against a Registry kept in a temporary folder. It covers the service
 * table written there, case-insensitive names, the start, pause, resume and stop transitions, and
 * the bounds on the stop timeout. It also covers how state is read when the recorded process or
 * its supervisor is gone. Each test creates its services through the fixture, drives real
 * processes and polls their state with waitFor, since transitions finish after the calls return.
 * The destructor kills any service still running, so a failed test leaves no processes for the
 * next.
 */
#include "platform/services.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::waitFor;

class ServicesTest : public ::testing::Test {
protected:
    ~ServicesTest() override {
        // Leave no service running behind a failed test.
        for (const auto& [name, status] : manager.queryAll()) {
            // A negative pid signals the whole process group. A service leads its own session, so
            // this reaches its children as well.
            if (status.pid > 0) ::kill(-status.pid, SIGKILL);
        }
    }

    // value() throws for an unknown name, which fails the test instead of comparing a missing
    // state.
    ServiceState state(const std::string& name) { return manager.query(name).value().currentState; }

    bool reaches(const std::string& name, ServiceState wanted, std::chrono::milliseconds limit = 5s) {
        // Polls the state until it matches or the limit passes, five seconds unless given.
        return waitFor([&] { return state(name) == wanted; }, limit);
    }

    // A shell service that writes its pid, and its background child's, to the log.
    void createShell(const std::string& name, const std::string& script) {
        // The third argument is the file the service's output goes to, read back by log().
        manager.create(name, {"/bin/sh", "-c", script}, dir.file(name + ".log"));
    }

    std::string log(const std::string& name) { return testing::readBytes(dir.file(name + ".log")); }

    TempDir dir;
    // Members are declared in this order because the registry file lives in dir and the manager is
    // built on the registry.
    Registry registry{dir.file("HKLM.db")};
    ServiceManager manager{registry};
};

TEST_F(ServicesTest, TableLivesInTheRegistryAndNamesIgnoreCase) {
    manager.create("TOLVARAPP0001", {"/bin/sleep", "60"});
    manager.create("Other", {"relative/prog", "a b"});
    EXPECT_EQ(manager.list(), (std::vector<std::string>{"TOLVARAPP0001", "Other"}));
    EXPECT_EQ(state("tolvarapp0001"), ServiceState::Stopped);
    // The argument vector is stored as ImagePath joined by spaces, and Type is written as 0x10.
    EXPECT_EQ(registry.getString("SYSTEM\\CurrentControlSet\\Services\\TOLVARAPP0001", "ImagePath"), "/bin/sleep 60");
    EXPECT_EQ(registry.getDWord("SYSTEM\\CurrentControlSet\\Services\\TOLVARAPP0001", "Type"), 0x10u);
    auto other = manager.command("OTHER").value();
    // command() gives the relative program back as an absolute path and keeps "a b" as one
    // argument, so it is not recovered by splitting ImagePath.
    EXPECT_TRUE(other[0].starts_with("/") && other[0].ends_with("/relative/prog"));
    EXPECT_EQ(other[1], "a b");

    EXPECT_EQ(manager.query("nope"), std::nullopt);
    // Returns the code of a thrown ServiceError, or a default Code when the call returns normally,
    // so a call that should have failed does not match.
    auto code = [&](auto call) {
        try {
            call();
        } catch (const ServiceError& e) {
            return e.code();
        }
        return ServiceError::Code{};
    };
    EXPECT_EQ(code([&] { manager.create("tolvarapp0001", {"/bin/true"}); }), ServiceError::Exists);
    EXPECT_EQ(code([&] { manager.create("a\\b", {"/bin/true"}); }), ServiceError::InvalidName);
    EXPECT_EQ(code([&] { manager.start("nope"); }), ServiceError::DoesNotExist);
    // Stopping a service that is not running is an error, not a no-op.
    EXPECT_EQ(code([&] { manager.stop("Other"); }), ServiceError::NotActive);

    EXPECT_TRUE(manager.remove("other"));
    // A second removal finds nothing and returns false.
    EXPECT_FALSE(manager.remove("other"));
    EXPECT_EQ(manager.list(), std::vector<std::string>{"TOLVARAPP0001"});
}

TEST_F(ServicesTest, StartPauseContinueStop) {
    createShell("Svc", "trap 'echo stopping; exit 0' TERM; echo started; while :; do sleep 0.05; done");
    manager.start("svc");
    // Nothing is signalled before the script has printed, so TERM cannot arrive before the trap is
    // set.
    ASSERT_TRUE(waitFor([&] { return log("Svc") == "started\n"; })) << "the trap is set";
    ServiceStatus running = manager.query("SVC").value();
    EXPECT_EQ(running.currentState, ServiceState::Running);
    // The session id equals the pid, which is what lets the destructor's group kill reach the
    // children.
    EXPECT_EQ(::getsid(running.pid), running.pid) << "own session";
    EXPECT_THROW(manager.start("Svc"), ServiceError);
    // A running service can neither be started again nor removed.
    EXPECT_THROW(manager.remove("Svc"), ServiceError);

    manager.pause("Svc");
    EXPECT_TRUE(reaches("Svc", ServiceState::Paused));
    manager.resume("Svc");
    EXPECT_TRUE(reaches("Svc", ServiceState::Running));

    // Stopping a paused service still lets it end cleanly.
    manager.pause("Svc");
    ASSERT_TRUE(reaches("Svc", ServiceState::Paused));
    manager.stop("Svc");
    EXPECT_TRUE(reaches("Svc", ServiceState::Stopped));
    // The test takes processState reading 0 for the old pid to mean the process was reaped.
    EXPECT_TRUE(waitFor([&] { return processState(running.pid) == 0; })) << "the service was not reaped";
    // The shell may also report its killed sleep; the trap must have run.
    EXPECT_TRUE(waitFor([&] { return log("Svc").ends_with("stopping\n"); })) << log("Svc");

    // And it starts again.
    manager.start("Svc");
    // start returns with the service already Running, so no polling is needed here.
    EXPECT_EQ(state("Svc"), ServiceState::Running);
    manager.stop("Svc");
    EXPECT_TRUE(reaches("Svc", ServiceState::Stopped));
    EXPECT_TRUE(manager.remove("Svc"));
}

TEST_F(ServicesTest, AServiceIgnoringTheStopIsKilledWithItsChildren) {
    // TERM is ignored, and $! prints the pid of the background sleep so the test can check that it
    // dies with the service.
    createShell("Stubborn", "trap '' TERM; sleep 60 & echo $!; while :; do sleep 0.05; done");
    // The stop waits 600 ms on TERM before it kills.
    registry.setDWord(manager.keyOf("Stubborn"), "StopTimeout", 600);
    manager.start("Stubborn");
    // Waits for the whole line so that stoi reads a complete pid.
    ASSERT_TRUE(waitFor([&] { return log("Stubborn").ends_with("\n"); }));
    pid_t child = std::stoi(log("Stubborn"));
    ASSERT_TRUE(processStartTime(child).has_value());

    manager.stop("Stubborn");
    ServiceStatus first = manager.query("Stubborn").value();
    EXPECT_EQ(first.currentState, ServiceState::StopPending);
    EXPECT_EQ(first.waitHint, ServiceManager::kStopWaitHintMs);
    // After sleeping one wait hint, a second query must show a larger checkpoint while the stop is
    // still pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(first.waitHint));
    ServiceStatus second = manager.query("Stubborn").value();
    EXPECT_EQ(second.currentState, ServiceState::StopPending);
    EXPECT_GT(second.checkPoint, first.checkPoint) << "progress shows while the stop runs";

    // Within 3 s the service is killed after its 600 ms timeout, and its background child with it.
    EXPECT_TRUE(reaches("Stubborn", ServiceState::Stopped, 3s));
    EXPECT_TRUE(waitFor([&] { return !processStartTime(child).has_value(); })) << "the service's child was left behind";
}

// A stop waits StopTimeout, 5 s when none is set and at most 20 s, the time a
// machine gives its services when it shuts down: 4294967295 ms is 49 days.
TEST_F(ServicesTest, TheStopTimeOutIsBounded) {
    createShell("Svc", "true");
    EXPECT_EQ(manager.stopTimeout("Svc"), ServiceManager::kDefaultStopTimeoutMs);
    // 0 and 700 come back unchanged and the cap itself stays. Any value above the cap, up to the
    // largest DWORD, reads as the cap.
    for (std::uint32_t stored : {0u, 700u, ServiceManager::kMaxStopTimeoutMs, ServiceManager::kMaxStopTimeoutMs + 1, 4294967295u}) {
        registry.setDWord(manager.keyOf("Svc"), "StopTimeout", stored);
        EXPECT_EQ(manager.stopTimeout("Svc"), std::min(stored, ServiceManager::kMaxStopTimeoutMs)) << stored;
    }
    // An unknown service has no timeout at all.
    EXPECT_EQ(manager.stopTimeout("Nobody"), std::nullopt);
}

TEST_F(ServicesTest, ADeadProcessNeverReadsAsRunning) {
    createShell("Quick", "exit 0");
    // An immediate exit makes start throw rather than report a service that has already ended.
    EXPECT_THROW(manager.start("Quick"), ServiceError) << "a program that ends at once did not start";
    EXPECT_EQ(state("Quick"), ServiceState::Stopped);

    // Our own pid stands in for a reused one: alive, but started at another time.
    std::string key = manager.keyOf("Quick");
    // The pid is live but the recorded start time does not match it. The state must therefore not
    // read Running, and stop must refuse.
    registry.setDWord(key, "Pid", static_cast<std::uint32_t>(::getpid()));
    registry.setString(key, "ProcessStartTime", "1");
    EXPECT_EQ(state("Quick"), ServiceState::Stopped);
    EXPECT_THROW(manager.stop("Quick"), ServiceError);
}

TEST_F(ServicesTest, AProgramThatCannotRunLeavesTheServiceStopped) {
    std::string bad = dir.file("bad");
    // A file that begins like an executable but cannot run, marked executable, sits next to a path
    // that does not exist. Both must give CannotStart.
    testing::writeBytes(bad, "\x7f" "ELF not really");
    ::chmod(bad.c_str(), 0755);
    manager.create("Bad", {bad});
    manager.create("Missing", {dir.file("missing")});
    for (const char* name : {"Bad", "Missing"}) {
        try {
            manager.start(name);
            ADD_FAILURE() << name << " started";
        } catch (const ServiceError& e) {
            EXPECT_EQ(e.code(), ServiceError::CannotStart) << name;
        }
        EXPECT_EQ(state(name), ServiceState::Stopped);
    }
}

TEST_F(ServicesTest, StopWorksWhenTheSupervisorIsGone) {
    createShell("Lonely", "while :; do sleep 0.05; done");
    manager.start("Lonely");
    // The supervisor pid is read from the service's key and killed, while the service process
    // itself keeps running.
    auto supervisor = static_cast<pid_t>(registry.getDWord(manager.keyOf("Lonely"), "SupervisorPid").value());
    ::kill(supervisor, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !processStartTime(supervisor).has_value(); }));
    EXPECT_EQ(state("Lonely"), ServiceState::Running);
    // As if a stop had been asked of the supervisor just before it died.
    registry.setString(manager.keyOf("Lonely"), "StopRequested", "0");
    ASSERT_EQ(state("Lonely"), ServiceState::StopPending);
    // stop must finish the job itself now that the supervisor is gone.
    manager.stop("Lonely");
    EXPECT_TRUE(reaches("Lonely", ServiceState::Stopped));
}

}  // namespace
}  // namespace tolvar
