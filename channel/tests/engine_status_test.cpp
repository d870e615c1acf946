#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "channel/engine_files.h"
#include "channel/engine_lock.h"
#include "channel/engine_status.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace tolvar::channel {
namespace {

constexpr const char* kId = "TOLVARAPP0001";

class EngineStatusTest : public ::testing::Test {
protected:
    void write(const EngineStatus& state) {
        std::filesystem::create_directories(dir.path() / "engine");
        replaceFileAtomically(engineFiles(dir.path(), kId).status.string(),
                              engineStatusJson(state, std::chrono::system_clock::now()));
    }
    std::string lockPath() const { return engineFiles(dir.path(), kId).lock.string(); }

    tolvar::testing::TempDir dir;
    EngineStatus watching{EngineRunState::Watching, kId, "web-01", "受注", std::nullopt, 2, 1, 1, 3, 4, 5, std::nullopt};
};

TEST_F(EngineStatusTest, NoFileOrADamagedOneIsNoStatus) {
    EXPECT_FALSE(readEngineStatus(dir.path(), kId));
    std::filesystem::create_directories(dir.path() / "engine");
    replaceFileAtomically(engineFiles(dir.path(), kId).status.string(), "{\"state\":\"watch");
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
        const auto lock = c.locked ? EngineLock::acquire(lockPath(), {}) : std::nullopt;
        const auto read = readEngineStatus(dir.path(), kId);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->state, c.read) << runStateName(c.written) << (c.locked ? " locked" : " unlocked");
        EXPECT_EQ(read->hangs, 2u);
        EXPECT_EQ(read->mailFailures, 4u);
        EXPECT_EQ(read->webhookFailures, 5u);
        if (!c.locked) {
            EXPECT_TRUE(EngineLock::acquire(lockPath(), {})) << "the look left no lock behind";
        }
    }
}

TEST_F(EngineStatusTest, AnEngineKilledWithItsLockReadsAsGone) {
    write(watching);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = EngineLock::acquire(lockPath(), {});
        [[maybe_unused]] auto written = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(readEngineStatus(dir.path(), kId)->state, EngineRunState::Watching);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(readEngineStatus(dir.path(), kId)->state, EngineRunState::Gone);
    ::close(ready[0]);
    ::close(ready[1]);
}

// The names other programs, earlier engines and administrators know.
TEST(EngineFiles, KeepTheirStoredNamesAndTellWhoseStatusOrLockAFileIs) {
    const EngineFiles files = engineFiles("/run/tolvar", kId);
    EXPECT_EQ(files.status, "/run/tolvar/engine/TOLVARAPP0001.json");
    EXPECT_EQ(files.checkpoint, "/run/tolvar/engine/TOLVARAPP0001.state");
    EXPECT_EQ(files.lock, "/run/tolvar/engine/TOLVARAPP0001.lock");
    EXPECT_EQ(engineFolder("/run/tolvar"), "/run/tolvar/engine");
    for (const auto& [name, id] : std::initializer_list<std::pair<std::string_view, std::string>>{
             {"TOLVARAPP0001.json", kId}, {"TOLVARAPP0001.lock", kId}, {"TOLVARAPP0001.state", ""},
             {".json", ""}, {"TOLVARAPP0001.json.tmp", ""}})
        EXPECT_EQ(notifyIdOfStatusOrLock(name), id) << name;
}

}  // namespace
}  // namespace tolvar::channel
