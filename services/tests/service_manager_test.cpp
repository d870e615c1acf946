/*
 * Tests ServiceManager directly on a registry file in a temporary folder. It covers the service
 * table kept under the registry's Services key and names that ignore case. It checks the life of a
 * started service, which runs in its own session with a keeper process that watches it and starts
 * it again. Further tests cover stop timeouts and the forced kill of the whole group, pids that
 * died or were reused, and RestartPlan's growing waits. The fixture's destructor kills keepers and
 * process groups left by a failed test.
 */
#include "services/service_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "platform/process.h"
#include "tests/support/task_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::services {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::waitFor;

class ServicesTest : public ::testing::Test {
protected:
    // Keepers go first, so none can start its service again while the groups are being killed.
    ~ServicesTest() override {
        // Leave no service running behind a failed test, nor a keeper to start it again.
        for (const auto& [name, status] : manager.queryAll()) {
            if (status.keeperPid > 0) ::kill(status.keeperPid, SIGKILL);
            if (status.pid > 0) ::kill(-status.pid, SIGKILL);
        }
    }

    // value() throws for an unknown service, so a test using it on one fails loudly.
    ServiceState state(const std::string& name) { return manager.query(name).value().currentState; }

    // Polls the state until it matches, for up to 5 s unless a limit is given.
    bool reaches(const std::string& name, ServiceState wanted, std::chrono::milliseconds limit = 5s) {
        return waitFor([&] { return state(name) == wanted; }, limit);
    }

    // A shell service that writes its pid, and its background child's, to the log.
    void createShell(const std::string& name, const std::string& script) {
        // The third argument names the file that receives the service's output, which log() reads
        // back.
        manager.create(name, {"/bin/sh", "-c", script}, dir.file(name + ".log"));
    }

    std::string log(const std::string& name) { return testing::readBytes(dir.file(name + ".log")); }

    // Declaration order matters: registry is built from a file in dir, and manager from registry.
    TempDir dir;
    Registry registry{dir.file("HKLM.db")};
    ServiceManager manager{registry};
};

TEST_F(ServicesTest, TableLivesInTheRegistryAndNamesIgnoreCase) {
    // list() gives the names as created, in the order they were created.
    manager.create("TOLVARAPP0001", {"/bin/sleep", "60"});
    manager.create("Other", {"relative/prog", "a b"});
    EXPECT_EQ(manager.list(), (std::vector<std::string>{"TOLVARAPP0001", "Other"}));
    EXPECT_EQ(state("tolvarapp0001"), ServiceState::Stopped);
    EXPECT_EQ(registry.getString("SYSTEM\\CurrentControlSet\\Services\\TOLVARAPP0001", "ImagePath"), "/bin/sleep 60");
    EXPECT_EQ(registry.getDWord("SYSTEM\\CurrentControlSet\\Services\\TOLVARAPP0001", "Type"), 0x10u);
    // A relative program is stored as an absolute path that ends with it, and an argument holding
    // a space stays whole.
    auto other = manager.command("OTHER").value();
    EXPECT_TRUE(other[0].starts_with("/") && other[0].ends_with("/relative/prog"));
    EXPECT_EQ(other[1], "a b");

    EXPECT_EQ(manager.query("nope"), std::nullopt);
    // Returns the code of the ServiceError a call throws, or a value-initialised Code when it
    // throws none.
    auto code = [&](auto call) {
        try {
            call();
        } catch (const ServiceError& e) {
            return e.code();
        }
        return ServiceError::Code{};
    };
    EXPECT_EQ(code([&] { manager.create("tolvarapp0001", {"/bin/true"}); }), ServiceError::Exists);
    // The name becomes the last part of a backslash-separated key path, and a backslash in it is
    // refused.
    EXPECT_EQ(code([&] { manager.create("a\\b", {"/bin/true"}); }), ServiceError::InvalidName);
    EXPECT_EQ(code([&] { manager.start("nope"); }), ServiceError::DoesNotExist);
    EXPECT_EQ(code([&] { manager.stop("Other"); }), ServiceError::NotActive);

    // remove() returns true when it deletes and false when the service is already gone.
    EXPECT_TRUE(manager.remove("other"));
    EXPECT_FALSE(manager.remove("other"));
    EXPECT_EQ(manager.list(), std::vector<std::string>{"TOLVARAPP0001"});
}

TEST_F(ServicesTest, StartPauseContinueStop) {
    // The trap prints "stopping" on SIGTERM, and "started" is printed only after the trap is set.
    createShell("Svc", "trap 'echo stopping; exit 0' TERM; echo started; while :; do sleep 0.05; done");
    manager.start("svc");
    ASSERT_TRUE(waitFor([&] { return log("Svc") == "started\n"; })) << "the trap is set";
    ServiceStatus running = manager.query("SVC").value();
    EXPECT_EQ(running.currentState, ServiceState::Running);
    // The service leads its own session, so its whole process group can be signalled through the
    // negative pid.
    EXPECT_EQ(::getsid(running.pid), running.pid) << "own session";
    EXPECT_THROW(manager.start("Svc"), ServiceError);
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
    // The old pid must also be reaped, not merely stopped, before the test goes on.
    EXPECT_TRUE(waitFor([&] { return processState(running.pid) == 0; })) << "the service was not reaped";
    // The shell may also report its killed sleep; the trap must have run.
    EXPECT_TRUE(waitFor([&] { return log("Svc").ends_with("stopping\n"); })) << log("Svc");

    // And it starts again.
    manager.start("Svc");
    EXPECT_EQ(state("Svc"), ServiceState::Running);
    manager.stop("Svc");
    EXPECT_TRUE(reaches("Svc", ServiceState::Stopped));
    EXPECT_TRUE(manager.remove("Svc"));
}

TEST_F(ServicesTest, AServiceIgnoringTheStopIsKilledWithItsChildren) {
    // $! logs the pid of the background sleep, a child that must die along with the shell.
    createShell("Stubborn", "trap '' TERM; sleep 60 & echo $!; while :; do sleep 0.05; done");
    registry.setDWord(manager.keyOf("Stubborn"), "StopTimeout", 600);
    manager.start("Stubborn");
    ASSERT_TRUE(waitFor([&] { return log("Stubborn").ends_with("\n"); }));
    pid_t child = std::stoi(log("Stubborn"));
    ASSERT_TRUE(processStartTime(child).has_value());

    manager.stop("Stubborn");
    ServiceStatus first = manager.query("Stubborn").value();
    EXPECT_EQ(first.currentState, ServiceState::StopPending);
    // After a wait of waitHint, a second query must show a higher checkPoint while the stop is
    // still pending.
    EXPECT_EQ(first.waitHint, ServiceManager::kStopWaitHintMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(first.waitHint));
    ServiceStatus second = manager.query("Stubborn").value();
    EXPECT_EQ(second.currentState, ServiceState::StopPending);
    EXPECT_GT(second.checkPoint, first.checkPoint) << "progress shows while the stop runs";

    // 3 s leaves room for the 600 ms StopTimeout and the kill that follows it.
    EXPECT_TRUE(reaches("Stubborn", ServiceState::Stopped, 3s));
    // The background sleep dies too, so the kill reaches the whole group.
    EXPECT_TRUE(waitFor([&] { return !processStartTime(child).has_value(); })) << "the service's child was left behind";
}

// A stop waits StopTimeout, 5 s when none is set and at most 20 s, the time a
// machine gives its services when it shuts down: 4294967295 ms is 49 days.
TEST_F(ServicesTest, TheStopTimeOutIsBounded) {
    createShell("Svc", "true");
    EXPECT_EQ(manager.stopTimeout("Svc"), ServiceManager::kDefaultStopTimeoutMs);
    // Each stored value is read back as min(stored, kMaxStopTimeoutMs). 0 and 700 stay as they
    // are, and kMaxStopTimeoutMs + 1 and 4294967295 both read as kMaxStopTimeoutMs.
    for (std::uint32_t stored : {0u, 700u, ServiceManager::kMaxStopTimeoutMs, ServiceManager::kMaxStopTimeoutMs + 1, 4294967295u}) {
        registry.setDWord(manager.keyOf("Svc"), "StopTimeout", stored);
        EXPECT_EQ(manager.stopTimeout("Svc"), std::min(stored, ServiceManager::kMaxStopTimeoutMs)) << stored;
    }
    // An unknown service gives no timeout at all, not the default.
    EXPECT_EQ(manager.stopTimeout("Nobody"), std::nullopt);
}

TEST_F(ServicesTest, ADeadProcessNeverReadsAsRunning) {
    createShell("Quick", "exit 0");
    // A program that ends at once makes start() throw, and the service reads Stopped.
    EXPECT_THROW(manager.start("Quick"), ServiceError) << "a program that ends at once did not start";
    EXPECT_EQ(state("Quick"), ServiceState::Stopped);

    // Our own pid stands in for a reused one: alive, but started at another time.
    std::string key = manager.keyOf("Quick");
    // The pid is alive, but its recorded start time "1" does not match, so the service reads
    // Stopped and stop() refuses it.
    registry.setDWord(key, "Pid", static_cast<std::uint32_t>(::getpid()));
    registry.setString(key, "ProcessStartTime", "1");
    EXPECT_EQ(state("Quick"), ServiceState::Stopped);
    EXPECT_THROW(manager.stop("Quick"), ServiceError);
}

TEST_F(ServicesTest, AProgramThatCannotRunLeavesTheServiceStopped) {
    std::string bad = dir.file("bad");
    testing::writeBytes(bad, "\x7f" "ELF not really");
    ::chmod(bad.c_str(), 0755);
    // Both an unloadable file and a missing one give CannotStart and leave the service stopped.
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

TEST_F(ServicesTest, StopWorksWhenTheKeeperIsGone) {
    createShell("Lonely", "while :; do sleep 0.05; done");
    manager.start("Lonely");
    pid_t keeper = manager.query("Lonely")->keeperPid;
    ASSERT_GT(keeper, 0);
    ::kill(keeper, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !processStartTime(keeper).has_value(); }));
    EXPECT_EQ(state("Lonely"), ServiceState::Running);
    EXPECT_EQ(manager.query("Lonely")->keeperPid, 0) << "the service outlived its keeper";
    EXPECT_EQ(manager.queryAll().front().second.keeperPid, 0);
    // As if a stop had been asked of the keeper just before it died.
    registry.setString(manager.keyOf("Lonely"), "StopRequested", "0");
    ASSERT_EQ(state("Lonely"), ServiceState::StopPending);
    manager.stop("Lonely");
    EXPECT_TRUE(reaches("Lonely", ServiceState::Stopped));
}

// Waits double from the first up to the greatest; a long run starts them over;
// the limit of ends within the window stops the restarts.
TEST(RestartPlan, WaitsGrowAndRepeatedEndsGiveUp) {
    // With these arguments the waits start at 1000 and double up to 6000. Each run lasts 10 ms, so
    // the waits go 1000, 2000, 4000, then 6000, where 8000 is cut to 6000. The fifth end within
    // 600000 gives nullopt.
    RestartPlan plan(1000, 6000, 60000, 5, 600000);
    unsigned long long now = 0;
    std::vector<std::uint32_t> waits;
    for (int i = 0; i < 4; ++i) {
        waits.push_back(plan.afterEnd(now, now + 10).value());
        now += 10 + waits.back();
    }
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{1000, 2000, 4000, 6000}));
    EXPECT_EQ(plan.afterEnd(now, now + 10), std::nullopt) << "the fifth end within ten minutes";

    RestartPlan spread(1000, 60000, 60000, 5, 600000);
    now = 0;
    for (int i = 0; i < 12; ++i) {
        // Each run lasts 200000, long enough that every wait goes back to 1000, and twelve ends
        // spread this way never reach the limit.
        auto wait = spread.afterEnd(now, now + 200000);  // each run long enough to reset the wait
        ASSERT_TRUE(wait.has_value()) << "ends spread over more than ten minutes, end " << i;
        EXPECT_EQ(*wait, 1000u);
        now += 200000 + *wait;
    }
}

TEST_F(ServicesTest, AProgramEndingUnaskedIsStartedAgainUntilItEndedTooOften) {
    // The first run outlives the start; every later one fails at once.
    std::string once = dir.file("ran-once");
    // The first run creates the file and lives 0.4 s; every later run sees the file and exits at
    // once.
    createShell("Flaky", "if [ -e '" + once + "' ]; then exit 1; fi; touch '" + once + "'; sleep 0.4; exit 1");
    // RestartDelay of 40 gives waits of 40, 80, 160 and 320 ms. The fifth end stops the restarts,
    // and the keeper's messages go to the service's log.
    registry.setDWord(manager.keyOf("Flaky"), "RestartDelay", 40);
    EXPECT_EQ(manager.restartDelay("Flaky"), 40u);
    manager.start("Flaky");
    EXPECT_TRUE(reaches("Flaky", ServiceState::StartPending)) << "waiting to start it again";
    ASSERT_TRUE(waitFor([&] { return log("Flaky").find("monitoring of the service has stopped") != std::string::npos; }))
        << log("Flaky");
    EXPECT_EQ(log("Flaky"),
              "tolvar-keeper: Flaky ended unasked (exit status 1); it starts again in 40 ms\n"
              "tolvar-keeper: Flaky ended unasked (exit status 1); it starts again in 80 ms\n"
              "tolvar-keeper: Flaky ended unasked (exit status 1); it starts again in 160 ms\n"
              "tolvar-keeper: Flaky ended unasked (exit status 1); it starts again in 320 ms\n"
              "tolvar-keeper: Flaky ended unasked (exit status 1); it ended 5 times within 10 minutes: "
              "monitoring of the service has stopped\n");
    EXPECT_TRUE(reaches("Flaky", ServiceState::Stopped));
    std::filesystem::remove(once);
    manager.start("Flaky");  // and it can be started by hand again
    // After the give-up, a start by hand begins the waits again at 40 ms.
    EXPECT_TRUE(waitFor([&] { return log("Flaky").ends_with("it starts again in 40 ms\n"); })) << log("Flaky");
    manager.stop("Flaky");
    EXPECT_TRUE(reaches("Flaky", ServiceState::Stopped));
}

TEST_F(ServicesTest, AKilledServiceComesBackAndAStopDuringTheWaitEndsIt) {
    createShell("Svc", "while :; do sleep 0.05; done");
    registry.setDWord(manager.keyOf("Svc"), "RestartDelay", 300);
    manager.start("Svc");
    pid_t keeper = manager.query("Svc")->keeperPid;
    ASSERT_GT(keeper, 0);
    EXPECT_EQ(testing::readBytes("/proc/" + std::to_string(keeper) + "/comm"), "tolvar-keeper\n");
    // The expected prefix holds NUL characters, so its length of 18 is given explicitly.
    EXPECT_EQ(testing::readBytes("/proc/" + std::to_string(keeper) + "/cmdline").rfind(std::string("tolvar-keeper\0Svc\0", 18), 0), 0u);

    pid_t first = manager.query("Svc")->pid;
    ::kill(first, SIGKILL);
    // In the 300 ms before the restart the service reads StartPending, and start and pause are
    // both refused.
    EXPECT_TRUE(reaches("Svc", ServiceState::StartPending));
    EXPECT_THROW(manager.start("Svc"), ServiceError) << "one instance, even while it waits";
    EXPECT_THROW(manager.pause("Svc"), ServiceError);
    ASSERT_TRUE(waitFor([&] {
        pid_t now = manager.query("Svc")->pid;
        return now > 0 && now != first;
    }));
    EXPECT_EQ(state("Svc"), ServiceState::Running);
    EXPECT_EQ(log("Svc"), "tolvar-keeper: Svc ended unasked (killed by signal SIGKILL); it starts again in 300 ms\n");

    ::kill(manager.query("Svc")->pid, SIGKILL);
    // The second kill doubles the wait to 600 ms. A stop during that wait ends the service within
    // 300 ms, and the keeper exits.
    ASSERT_TRUE(waitFor([&] { return log("Svc").ends_with("it starts again in 600 ms\n"); })) << log("Svc");
    EXPECT_EQ(state("Svc"), ServiceState::StartPending);
    manager.stop("Svc");
    EXPECT_TRUE(reaches("Svc", ServiceState::Stopped, 300ms)) << "the stop does not wait for the restart";
    EXPECT_TRUE(waitFor([&] { return !processStartTime(keeper).has_value(); }));
    EXPECT_TRUE(manager.remove("Svc"));
}

// A name longer than the starter's own command line still shows whole: the
// title runs on over the environment's strings, and the programs the keeper
// starts again keep their environment all the same.
TEST_F(ServicesTest, TheKeeperShowsTheWholeNameAndKeepsTheEnvironmentOfLaterStarts) {
    // 14 characters of prefix plus 236 "x" make a name of 250.
    const std::string name = "TOLVARAPP0001-" + std::string(236, 'x');  // 250 characters, near the longest
    const std::string seen = dir.file("seen");
    ::setenv("TOLVAR_KEEPER_PROBE", "kept", 1);
    // Each run appends its sorted environment and a blank line, then lives 0.4 s and exits 1, so
    // the keeper starts it again 10 ms later.
    createShell(name, "{ env | sort; echo; } >> '" + seen + "'; sleep 0.4; exit 1");
    registry.setDWord(manager.keyOf(name), "RestartDelay", 10);
    manager.start(name);
    ::unsetenv("TOLVAR_KEEPER_PROBE");
    const pid_t keeper = manager.query(name)->keeperPid;
    ASSERT_GT(keeper, 0);
    std::string title = testing::readBytes("/proc/" + std::to_string(keeper) + "/cmdline");
    while (!title.empty() && title.back() == '\0') title.pop_back();
    // The title is one string, "tolvar-keeper " and the whole name; trailing NULs are trimmed and
    // the rest is compared up to the first NUL.
    EXPECT_EQ(title.substr(0, title.find('\0') == std::string::npos ? title.size() : title.find('\0')),
              std::string("tolvar-keeper ") + name);
    EXPECT_EQ(testing::readBytes("/proc/" + std::to_string(keeper) + "/comm"), "tolvar-keeper\n");
    // The first run and the one started again after the title was set.
    const auto runs = [&] {
        const std::string text = testing::readBytes(seen);
        // A run's text ends at the first "\n\n": its last env line's LF followed by the echo's
        // empty line.
        const auto first = text.find("\n\n");
        return first == std::string::npos ? std::pair<std::string, std::string>{}
                                          : std::pair{text.substr(0, first), text.substr(first + 2)};
    };
    ASSERT_TRUE(waitFor([&] { return runs().second.ends_with("\n\n"); })) << testing::readBytes(seen);
    EXPECT_NE(runs().first.find("TOLVAR_KEEPER_PROBE=kept\n"), std::string::npos) << runs().first;
    // The second run's text equals the first plus its separator, so the restarted program saw the
    // same environment.
    EXPECT_EQ(runs().second, runs().first + "\n\n");
    manager.stop(name);
    EXPECT_TRUE(reaches(name, ServiceState::Stopped));
}

// A keeper sleeps until its service ends or it is asked to stop: no tick.
TEST_F(ServicesTest, AnIdleKeeperDoesNotWakeUp) {
    // exec leaves the service as a single process with nothing to report.
    createShell("Quiet", "exec sleep 60");
    manager.start("Quiet");
    const pid_t keeper = manager.query("Quiet")->keeperPid;
    ASSERT_GT(keeper, 0);
    const auto wakeUps = [&] {
        const std::string status = testing::readBytes("/proc/" + std::to_string(keeper) + "/status");
        const auto at = status.find("voluntary_ctxt_switches:");
        // "voluntary_ctxt_switches:" is 24 characters long, and stol skips the tab before the
        // number. A missing line gives -1.
        return at == std::string::npos ? -1L : std::stol(status.substr(at + 24));
    };
    // Its start has ended, the settle time with it: its next sleep is the wait without a deadline.
    ASSERT_TRUE(waitFor([&] { return testing::asleep(keeper); }));
    const long before = wakeUps();
    std::this_thread::sleep_for(1500ms);
    // Over 1.5 s without a single voluntary switch, nothing woke the keeper.
    EXPECT_EQ(wakeUps(), before) << "a keeper with nothing to do woke up";
    manager.stop("Quiet");
    EXPECT_TRUE(reaches("Quiet", ServiceState::Stopped));
}

}  // namespace
}  // namespace tolvar::services
