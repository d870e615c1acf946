/*
 * Checks readEngineStatus, which reads an engine's JSON status file under "engine" and weighs the
 * run state it states against whether the engine's lock file is held. The fixture writes states
 * with engineStateJson through an atomic replace and knows the lock's path beside the status file.
 * A table pairs each written state with a held or free lock and the state that should be read
 * back, and a forked child that holds the lock and is killed shows the lock check working after a
 * death with no cleanup.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "monitor/core/engine_lock.h"
#include "monitor/core/engine_status.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

using channel::EngineRunState;

constexpr const char* kId = "TOLVARAPP0001";

class EngineStatusTest : public ::testing::Test {
protected:
    void write(const channel::EngineState& state) {
        // The engine folder must exist before the atomic replace can place the file in it.
        std::filesystem::create_directories(dir.path() / "engine");
        replaceFileAtomically(engineStatusPath(dir.path(), kId).string(),
                              channel::engineStateJson(state, std::chrono::system_clock::now()));
    }
    std::string lockPath() const { return (dir.path() / "engine" / (std::string(kId) + ".lock")).string(); }

    tolvar::testing::TempDir dir;
    // Of its counts, hangs, mailFailures and webhookFailures are the ones read back later, as 2, 4
    // and 5.
    channel::EngineState watching{EngineRunState::Watching, kId, "web-01", "受注", std::nullopt, 2, 1, 1, 3, 4, 5, std::nullopt};
};

TEST_F(EngineStatusTest, NoFileOrADamagedOneIsNoStatus) {
    EXPECT_FALSE(readEngineStatus(dir.path(), kId));
    std::filesystem::create_directories(dir.path() / "engine");
    // A truncated JSON reads as no status instead of throwing.
    replaceFileAtomically(engineStatusPath(dir.path(), kId).string(), "{\"state\":\"watch");
    EXPECT_FALSE(readEngineStatus(dir.path(), kId));
}

// An engine that says it watches is believed while it holds its lock only;
// one that ended says so itself, lock or none.
TEST_F(EngineStatusTest, ARunningStateWithoutItsLockReadsAsGoneWithTheCountsKept) {
    const struct {
        EngineRunState written;
        bool locked;
        EngineRunState read;
    } cases[] = {
        {EngineRunState::Watching, true, EngineRunState::Watching},
        {EngineRunState::Hung, true, EngineRunState::Hung},
        {EngineRunState::Watching, false, EngineRunState::Gone},
        {EngineRunState::RestartPending, false, EngineRunState::Gone},
        {EngineRunState::Stopped, false, EngineRunState::Stopped},
        {EngineRunState::Stopped, true, EngineRunState::Stopped},
    };
    for (const auto& c : cases) {
        auto state = watching;
        state.state = c.written;
        write(state);
        // The lock, when taken, is held by this process across the read below.
        const auto lock = c.locked ? EngineLock::acquire(lockPath(), {}) : std::nullopt;
        const auto read = readEngineStatus(dir.path(), kId);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->state, c.read) << channel::runStateName(c.written) << (c.locked ? " locked" : " unlocked");
        // The counts survive even when the state is rewritten to Gone.
        EXPECT_EQ(read->hangs, 2u);
        EXPECT_EQ(read->mailFailures, 4u);
        EXPECT_EQ(read->webhookFailures, 5u);
        if (!c.locked) {
            // Taking the lock succeeds, so reading the status did not take and keep it.
            EXPECT_TRUE(EngineLock::acquire(lockPath(), {})) << "the look left no lock behind";
        }
    }
}

TEST_F(EngineStatusTest, AnEngineKilledWithItsLockReadsAsGone) {
    write(watching);
    int ready[2];
    // The pipe lets the parent wait until the child holds the lock before reading.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = EngineLock::acquire(lockPath(), {});
        // One byte tells the parent the lock is held; pause keeps the child alive holding it.
        [[maybe_unused]] auto written = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // While the child lives and holds the lock, its Watching is believed.
    EXPECT_EQ(readEngineStatus(dir.path(), kId)->state, EngineRunState::Watching);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL runs no cleanup, so the file still says Watching; the expected Gone shows the lock
    // check does not rely on the engine having released anything itself.
    EXPECT_EQ(readEngineStatus(dir.path(), kId)->state, EngineRunState::Gone);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace tolvar::monitor
