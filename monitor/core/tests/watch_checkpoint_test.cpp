// The kept state: a round trip, and the files it must not trust.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "monitor/core/watch_checkpoint.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

TEST(WatchCheckpoint, KeepsTheStateOfThisBootOnly) {
    tolvar::testing::TempDir dir;
    // The "engine" subfolder does not exist yet, so save must create the folders on the way.
    const std::string path = (dir.path() / "engine" / "TOLVARAPP0001.state").string();
    WatchCheckpoint file(path, "boot-a");
    EXPECT_EQ(file.load(), std::nullopt) << "none yet";
    // The fields are the phase, the latest heartbeat's restart flag, unstable time and restart
    // delay, a restart due time, and a hang count of 7.
    const WatchState state{WatchPhase::RestartPending, {true, 1500, 60000},
                           TimePoint(std::chrono::milliseconds(123456789)), 7};
    file.save(state);
    EXPECT_EQ(file.load(), state);
    // The same file read with a different boot id.
    EXPECT_EQ(WatchCheckpoint(path, "boot-b").load(), std::nullopt) << "steady times of another boot mean nothing";
}

// A silence, an acknowledgement and a quiet time outlive the engine, as the hang does.
TEST(WatchCheckpoint, KeepsTheHangTheSilenceAndTheQuietTime) {
    tolvar::testing::TempDir dir;
    WatchCheckpoint file((dir.path() / "engine" / "TOLVARAPP0001.state").string(), "boot");
    WatchState state{WatchPhase::Hung, {false, 1500, 0}, {}, 3};
    state.hangBegan = TimePoint(std::chrono::milliseconds(1000));
    state.hangAlerted = true;
    // Non-ASCII text, and a reason that contains "=", must come back unchanged from a file of
    // key=value lines.
    state.acknowledgedBy = "佐藤";
    state.silencedUntil = TimePoint(std::chrono::milliseconds(61000));
    state.silencedBy = "ops";
    state.silenceReason = "Apache の再起動 = 定期保守";
    state.quietUntil = TimePoint(std::chrono::milliseconds(301000));
    state.dampedHangs = 4;
    file.save(state);
    EXPECT_EQ(file.load(), state);

    // When the fields are cleared and saved again, the reloaded state must have them empty rather
    // than keeping the earlier values.
    state.silencedUntil.reset();
    state.silencedBy.clear();
    state.silenceReason.clear();
    state.acknowledgedBy.clear();
    file.save(state);
    EXPECT_EQ(file.load(), state) << "an ended silence is gone";
}

// The runtime folder and its engine folder are the engine's alone, whatever
// the umask says.
TEST(WatchCheckpoint, MakesItsFoldersClosedToOthers) {
    tolvar::testing::TempDir dir;
    const auto runtime = dir.path() / "run";
    // With a zero umask nothing is masked, so folders left at the process default would show up
    // here as 0777; 0700 can only come from the checkpoint code itself.
    const mode_t before = ::umask(0);
    WatchCheckpoint((runtime / "engine" / "TOLVARAPP0001.state").string(), "boot").save(WatchState{});
    ::umask(before);
    for (const auto& folder : {runtime, runtime / "engine"}) {
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        // Only the permission bits are compared.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST(WatchCheckpoint, RefusesDamagedStates) {
    // One key=value per line; phase=2 is Hung, which the next line checks.
    const std::string good = "boot=b\nphase=2\nrestart=0\nunstable_ms=1500\nrestart_delay_ms=0\nrestart_due_ms=5\nhangs=1\n";
    ASSERT_TRUE(parseCheckpoint(good, "b").has_value());
    EXPECT_EQ(parseCheckpoint(good, "b")->phase, WatchPhase::Hung);
    // The damage covers an out-of-range phase, a negative phase, trailing characters, an unstable
    // time above the 32-bit range (99999999999 > 4294967295), a missing hangs line, an empty boot
    // id and an empty restart time.
    const std::pair<std::string, std::string> damage[] = {
        {"phase=2", "phase=9"},          {"phase=2", "phase=-1"},
        {"phase=2", "phase=2x"},         {"unstable_ms=1500", "unstable_ms=99999999999"},
        {"hangs=1\n", ""},               {"boot=b", "boot="},
        {"restart_due_ms=5", "restart_due_ms="},
    };
    for (const auto& [from, to] : damage) {
        std::string text = good;
        // Only the first occurrence is replaced, and every "from" string appears exactly once in
        // the good text.
        text.replace(text.find(from), from.size(), to);
        EXPECT_EQ(parseCheckpoint(text, "b"), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace tolvar::monitor
