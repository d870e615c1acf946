// The engine's recorder: the watcher's saved states and the engine's counts
// become rows of the history, on the engine's clock, with runs that ended
// unseen recorded as lost and the history kept to HistoryDays.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "monitor/core/incident_recorder.h"
#include "history/incident_store.h"
#include "tests/support/manual_queue_clock.h"
#include "platform/registry.h"
#include "settings/registry_names.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;

// The application id every recorder in these tests writes under, and the only id that rows() reads
// back from the history.
constexpr std::int32_t kApp = 1;

// Each test gets a temporary folder holding the machine store, a clock that moves only when the
// test advances it, and a captured journal. Every recorder a test builds shares these, so
// durations come out as exact whole seconds.
class IncidentRecorderTest : public ::testing::Test {
protected:
    // Builds a recorder over machineStore for kApp on the fixture's clock and anchor. Its journal
    // callback prefixes error lines with "! " and appends them under the mutex, because the
    // recorder writes from a thread of its own. The "! " prefix is what journaled() and
    // journaledStartingWith() match error lines by.
    std::unique_ptr<IncidentRecorder> recorder() {
        return std::make_unique<IncidentRecorder>(machineStore, kApp, clock, anchor,
                                                  [this](const std::string& text, bool error) {
                                                      std::lock_guard lock(mutex);
                                                      lines.push_back((error ? "! " : "") + text);
                                                  });
    }
    // The history file's path is derived from the machine store's path. Tests open, lock, remove
    // or replace that file directly to create the conditions they need.
    std::string history() const { return historyPathBeside(machineStore); }
    // Opens the history afresh on every call, so it sees whatever the recorder has committed so
    // far. The list is reversed so that index 0 is the oldest row, which the tests' indexes
    // assume.
    std::vector<Incident> rows() const {
        auto all = IncidentStore::openForReading(history()).incidents(kApp, 0);
        std::reverse(all.begin(), all.end());  // oldest first reads as a story
        return all;
    }
    // Only the phase and the hang count are set; every other field keeps its default, so the state
    // carries no silence and no acknowledgement.
    static WatchState state(WatchPhase phase, std::uint64_t hangs) {
        WatchState state;
        state.phase = phase;
        state.hangs = hangs;
        return state;
    }
    // The silence ends `length` after the clock's current time. Two calls made without advancing
    // the clock therefore give identical states, which the silences test relies on to show that a
    // re-save adds no row.
    WatchState silencedFor(std::chrono::minutes length, std::string reason, std::string by) const {
        WatchState silenced = state(WatchPhase::Watching, 0);
        silenced.silencedUntil = clock.now() + length;
        silenced.silenceReason = std::move(reason);
        silenced.silencedBy = std::move(by);
        return silenced;
    }
    // A row that is still open has no end and yields -1 minus its start, a negative number no
    // assertion expects. An open row therefore fails a duration check instead of passing by
    // chance.
    std::int64_t elapsed(const Incident& row) const { return row.end.value_or(-1) - row.start; }
    // Matches a whole journal line exactly; an error line must be given with its "! " prefix.
    bool journaled(const std::string& line) {
        std::lock_guard lock(mutex);
        return std::count(lines.begin(), lines.end(), line) > 0;
    }
    // Counts lines by their prefix, so a failure can be checked as reported exactly once, whatever
    // detail follows it.
    std::size_t journaledStartingWith(const std::string& start) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }));
    }
    // Keeps the oldest-first order of rows(), so index 0 is the earliest row of that kind.
    std::vector<Incident> rowsOf(IncidentKind kind) const {
        std::vector<Incident> found;
        for (const Incident& row : rows())
            if (row.kind == kind) found.push_back(row);
        return found;
    }
    // What happens while the store cannot be written: a recovery, and a
    // second hang with its restart and recovery.
    void hangEndsAndAnotherComesAndGoes(IncidentRecorder& engine) {
        // Called while a first hang is open. It ends that hang 30 s later, opens a second hang 90
        // s after the first one began, counts one restart to the second hang, and ends it 20 s
        // later. The callers assert exactly these numbers: 30, 90, 1 and 20.
        clock.advance(30s);
        engine.stateSaved(state(WatchPhase::Watching, 1));
        clock.advance(60s);
        engine.stateSaved(state(WatchPhase::Hung, 2));
        // restarted() while a hang is open is counted as that hang's restart.
        engine.restarted();
        clock.advance(20s);
        engine.stateSaved(state(WatchPhase::Watching, 2));
    }
    // Removes the history file together with SQLite's -wal and -shm files, so each pass of a loop
    // starts with no history at all.
    void removeHistory() const {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(history() + suffix);
    }

    tolvar::testing::TempDir dir;
    // recorder() reads this path each time it is called, which is why the disk-full test can point
    // it at another file system before it builds its recorder.
    std::string machineStore = dir.file("HKLM.db");
    testing::ManualQueueClock clock;
    // One anchor for every recorder of a test, as engines one after another have one wall clock.
    WallAnchor anchor = WallAnchor::of(clock);
    // Guards lines, which the recorder's journal thread and the test read and write concurrently.
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Trace from t0: the run opens at t0 and the hang at t0+100. The hang lasts 30+45=75 s, and the
// run lasts 100+30+45+25=200 s. Of the four alerts, the 2 sent during the hang and the 1 sent with
// its recovery count to the hang, giving 3; the alerts sent with no hang open count to nothing.
TEST_F(IncidentRecorderTest, ARunWithAHangItsRestartAndAlertsOnTheEnginesClock) {
    auto engine = recorder();
    engine->engineStarted(state(WatchPhase::Waiting, 0));
    engine->stateSaved(state(WatchPhase::Watching, 0));
    engine->alerted(1);  // a periodic report: no hang to count it to
    clock.advance(100s);
    // The hang count rising from 0 to 1 opens the hang row at this point, 100 s after the start.
    engine->stateSaved(state(WatchPhase::RestartPending, 1));
    engine->alerted(2);
    clock.advance(30s);
    engine->stateSaved(state(WatchPhase::Restarted, 1));
    // This restart falls while the hang is open, so it is counted to the hang: restarts becomes 1.
    engine->restarted();
    clock.advance(45s);
    engine->stateSaved(state(WatchPhase::Watching, 1));
    // Sent right as the hang closed, this alert is still counted to that hang.
    engine->alerted(1);  // the recovery's mail
    clock.advance(25s);
    engine->alerted(1);  // a periodic report, later
    // engineStopped() ends the run row and opens the stop row at that same instant, which the
    // assertion on all[2] checks.
    engine->engineStopped();
    // Waits for the queued writes to reach the store; without it rows() could read a partial
    // history.
    engine->flush();

    const auto all = rows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].kind, IncidentKind::EngineStart);
    // 100 + 30 + 45 + 25 = 200 seconds from the start to the stop.
    EXPECT_EQ(elapsed(all[0]), 200);
    EXPECT_EQ(all[1].kind, IncidentKind::Hang);
    EXPECT_EQ(all[1].start - all[0].start, 100);
    EXPECT_EQ(elapsed(all[1]), 75);
    EXPECT_EQ(all[1].restarts, 1);
    EXPECT_EQ(all[1].alertsSent, 3) << "two while it lasted, one for its recovery";
    EXPECT_EQ(all[2].kind, IncidentKind::EngineStop);
    EXPECT_EQ(all[2].start, *all[0].end);
    const auto now = std::chrono::system_clock::now();
    // Row times are seconds since 1970. The anchored manual clock places the first row within 5 s
    // of the real time.
    EXPECT_NEAR(static_cast<double>(all[0].start), static_cast<double>(std::chrono::system_clock::to_time_t(now)), 5.0)
        << "seconds since 1970";
}

// The hang count stays at 4 throughout and no Hung phase is ever saved. A restart with no hang
// open is therefore counted as no hang, and no Hang row may appear.
TEST_F(IncidentRecorderTest, ARestartAskedFromTheTestPageIsNoHang) {
    auto engine = recorder();
    engine->engineStarted(state(WatchPhase::Watching, 4));
    engine->stateSaved(state(WatchPhase::Restarted, 4));
    engine->restarted();
    engine->stateSaved(state(WatchPhase::Watching, 4));
    engine->flush();
    for (const auto& row : rows()) EXPECT_NE(row.kind, IncidentKind::Hang);
}

TEST_F(IncidentRecorderTest, ARunThatEndedUnseenIsLostAndItsHangGoesOnOrEndsAsTheNextStartFindsIt) {
    struct Case {
        const char* name;
        WatchPhase restored;
        bool hangLasts;
    };
    // Two passes, differing only in the phase the next engine finds on start. The clock keeps
    // running across passes, but each pass removes the history before it begins.
    for (const Case& c : {Case{"still hung", WatchPhase::Hung, true}, Case{"answering again", WatchPhase::Watching, false}}) {
        // Prevents the first pass's four rows from adding to the second pass's count.
        removeHistory();
        {
            auto killed = recorder();
            killed->engineStarted(state(WatchPhase::Watching, 0));
            clock.advance(60s);
            killed->stateSaved(state(WatchPhase::Hung, 1));
            // Puts the hang row in the store before the recorder is destroyed. Leaving out
            // engineStopped() stands for an engine that was killed.
            killed->flush();
        }  // no stop: the engine was killed
        clock.advance(600s);
        auto next = recorder();
        // The new recorder finds an open run with no end, records it as lost, and then ends the
        // hang or leaves it open depending on the restored phase.
        next->engineStarted(state(c.restored, 1));
        next->flush();

        const auto all = rows();
        ASSERT_EQ(all.size(), 4u) << c.name;
        const Incident &firstRun = all[0], &hang = all[1], &lost = all[2], &secondRun = all[3];
        EXPECT_EQ(hang.kind, IncidentKind::Hang) << c.name;
        EXPECT_EQ(lost.kind, IncidentKind::EngineLost) << c.name;
        // The lost row is dated at the last event written (the hang, 60 s into the first run), not
        // at the moment the loss was found 600 s later.
        EXPECT_EQ(lost.start, hang.start) << c.name << ": lost after the last thing it wrote";
        EXPECT_EQ(firstRun.end, lost.start) << c.name;
        EXPECT_EQ(secondRun.kind, IncidentKind::EngineStart) << c.name;
        EXPECT_EQ(secondRun.end, std::nullopt) << c.name;
        // The second run opens 600 s after the loss date: the 600 s the clock moved while no
        // engine ran.
        EXPECT_EQ(secondRun.start - lost.start, 600) << c.name;
        if (c.hangLasts) {
            // Still hung on restart, so the same hang row stays open rather than a second row
            // being started.
            EXPECT_EQ(hang.end, std::nullopt) << c.name << ": one hang, one row";
        } else {
            EXPECT_EQ(hang.end, lost.start) << c.name;
        }
    }
}

// Expected rows: one silence from its first save to an early end after 10 min (600 s), with detail
// "reason (by)". One acknowledgement, despite three saves of the same state. A second silence with
// no one named, whose detail is the reason alone and which ran its full 5 min (300 s).
TEST_F(IncidentRecorderTest, SilencesAndAcknowledgementsFromTheSavedStatesEachOnce) {
    auto engine = recorder();
    engine->engineStarted(state(WatchPhase::Watching, 0));
    engine->stateSaved(silencedFor(30min, "定期保守", "sato"));
    // Same end time, reason and name as the previous save, so no second silence row is opened.
    engine->stateSaved(silencedFor(30min, "定期保守", "sato"));  // saved again for another reason
    clock.advance(10min);
    // A state with no silence ends the open silence here, at 10 min, before its 30 min were up.
    engine->stateSaved(state(WatchPhase::Watching, 0));  // ended early
    WatchState hung = state(WatchPhase::Hung, 1);
    engine->stateSaved(hung);
    hung.acknowledgedBy = "tanaka";
    // Setting acknowledgedBy on a saved hung state opens the acknowledgement row; the identical
    // save after it adds nothing.
    engine->stateSaved(hung);
    engine->stateSaved(hung);
    // The empty name leaves the detail without a parenthesis.
    engine->stateSaved(silencedFor(5min, "再確認", ""));
    clock.advance(5min);
    engine->stateSaved(state(WatchPhase::Watching, 1));  // its time is up: ended as planned
    engine->flush();

    std::vector<Incident> silences, acknowledgements;
    for (const auto& row : rows()) {
        if (row.kind == IncidentKind::Silence) silences.push_back(row);
        if (row.kind == IncidentKind::Acknowledgement) acknowledgements.push_back(row);
    }
    ASSERT_EQ(silences.size(), 2u);
    EXPECT_EQ(silences[0].detail, "定期保守 (sato)");
    EXPECT_EQ(elapsed(silences[0]), 600) << "ended after ten of its thirty minutes";
    EXPECT_EQ(silences[1].detail, "再確認");
    EXPECT_EQ(elapsed(silences[1]), 300);
    ASSERT_EQ(acknowledgements.size(), 1u);
    EXPECT_EQ(acknowledgements[0].detail, "tanaka");
}

// Two acknowledgements are written first, 89 and 5 days before now, and each pass expects kept + 2
// rows: the kept ones plus the engine start and the hang. With HistoryDays unset, both rows
// survive (90 days). With 10, only the 5-day row survives. With 0, both survive, as when unset.
TEST_F(IncidentRecorderTest, TheHistoryKeepsHistoryDaysAndNinetyWhenUnset) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    constexpr std::int64_t kDay = 24 * 60 * 60;
    for (const auto& [days, kept] : std::vector<std::pair<std::optional<std::uint32_t>, std::size_t>>{
             {std::nullopt, 2}, {10u, 1}, {0u, 2}}) {
        removeHistory();
        // Also removes the machine store, so a pass that sets no HistoryDays is not affected by an
        // earlier pass's value.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dir.file("HKLM.db") + suffix);
        {
            // The scope closes the registry and the store before the recorder opens them.
            Registry registry(dir.file("HKLM.db"));
            if (days) registry.setDWord(settings::kRegKey, settings::kHistoryDaysValue, *days);
            auto store = IncidentStore::openForWriting(history(), false);
            // Dated in wall seconds from the real clock, the same scale the recorder's rows use.
            store.mark(kApp, IncidentKind::Acknowledgement, now - 89 * kDay);
            store.mark(kApp, IncidentKind::Acknowledgement, now - 5 * kDay);
        }
        auto engine = recorder();
        engine->engineStarted(state(WatchPhase::Watching, 0));
        engine->stateSaved(state(WatchPhase::Hung, 1));
        // Pruned once the setting was read, on a thread of its own.
        EXPECT_TRUE(tolvar::testing::waitFor([&] {
            // Flushes on every poll, because pruning finishes on another thread at a time the test
            // cannot know.
            engine->flush();
            return rows().size() == kept + 2;
        })) << (days ? std::to_string(*days) : "unset") << " days: " << rows().size();
    }
}

// First, while another connection holds the machine store exclusively, event rows must still be
// written. Then, while the history itself is held, destroying the recorder must return quickly.
// Its thread keeps the stop event and writes it once the history is free.
TEST_F(IncidentRecorderTest, ARegistryHeldByAnotherProcessHoldsUpNoEventAndAStoreHeldDelaysTheStopBriefly) {
    // Opening the registry writes, and waits for the holder.
    tolvar::Registry(dir.file("HKLM.db")).setDWord(settings::kRegKey, settings::kHistoryDaysValue, 30);
    sqlite3* registryHolder = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("HKLM.db").c_str(), &registryHolder), SQLITE_OK);
    // BEGIN EXCLUSIVE takes SQLite's exclusive lock at once, so every other connection to this
    // file gets busy until the lock is released.
    ASSERT_EQ(sqlite3_exec(registryHolder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The thread outlives a recorder that leaves it: it tells its end by dropping the journal.
    auto thread = std::make_shared<int>();
    std::weak_ptr<int> threadAlive = thread;
    auto engine = std::make_unique<IncidentRecorder>(dir.file("HKLM.db"), kApp, clock, anchor,
                                                     [thread = std::move(thread)](const std::string&, bool) {});
    engine->engineStarted(state(WatchPhase::Watching, 0));
    engine->stateSaved(state(WatchPhase::Hung, 1));
    // The history is a separate file from the locked machine store, so rows() can read it.
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return rows().size() == 2u; })) << "written while the registry is held";
    sqlite3_close(registryHolder);
    engine->flush();

    // Now the history itself held: the stop leaves its last event rather than wait.
    sqlite3* historyHolder = nullptr;
    ASSERT_EQ(sqlite3_open(history().c_str(), &historyHolder), SQLITE_OK);
    // The history file is locked now, so the stop event cannot be written while it is held.
    ASSERT_EQ(sqlite3_exec(historyHolder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    engine->engineStopped();
    const auto stopping = std::chrono::steady_clock::now();
    // Must return before the store's busy time-out, leaving the stop event to the recorder's
    // thread.
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s) << "not the store's busy time-out";
    sqlite3_close(historyHolder);
    // Up to 30 s for the thread to write the stop event and let go of its journal callback.
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return threadAlive.expired(); }, 30s));
    EXPECT_EQ(rows().back().kind, IncidentKind::EngineStop) << "written once the store was free";
}

// A folder at the history's path makes every write fail. The journal must hold exactly one line
// for the three events, and that line is the one that starts with "! ". Holding the mutex until
// the end of the test is harmless, as nothing writes afterwards.
TEST_F(IncidentRecorderTest, AStoreThatCannotBeWrittenIsJournaledOnceAndNothingWaits) {
    // Removing the folder is left to the temporary directory.
    std::filesystem::create_directory(history());  // a folder where the file should be
    auto engine = recorder();
    engine->engineStarted(state(WatchPhase::Watching, 0));
    engine->stateSaved(state(WatchPhase::Hung, 1));
    engine->stateSaved(state(WatchPhase::Watching, 1));
    engine->flush();
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("! 履歴を書けません: ")) << lines[0];
}

// The first hang is stored before the lock is taken. The events that follow wait in order while
// the history is held past the busy time-out. Once it is freed, they are written with their
// original times, the failure is journaled once, and a line reports that writing works again.
TEST_F(IncidentRecorderTest, EventsWaitInOrderForAStoreHeldPastItsBusyTimeOut) {
    auto engine = recorder();
    engine->engineStarted(state(WatchPhase::Watching, 0));
    clock.advance(60s);
    engine->stateSaved(state(WatchPhase::Hung, 1));
    // The first hang must be in the store before the lock, so the wait below covers only the later
    // events.
    engine->flush();

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(history().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    hangEndsAndAnotherComesAndGoes(*engine);
    // Allows up to 120 s, as the failure is only reported after the store's busy time-out has
    // passed.
    const bool failed = tolvar::testing::waitFor([&] { return journaledStartingWith("! 履歴を書けません: ") > 0; }, 120s);
    // COMMIT ends the exclusive transaction before the connection closes, freeing the file for the
    // recorder.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(failed) << "the store's busy time-out passed";

    EXPECT_TRUE(tolvar::testing::waitFor([&] { return rowsOf(IncidentKind::Hang).size() == 2u; }, 120s));
    const auto hangs = rowsOf(IncidentKind::Hang);
    ASSERT_EQ(hangs.size(), 2u);
    // 30 s, the time between the save of the recovery and the first hang's start, not the time at
    // which the row was finally written.
    EXPECT_EQ(elapsed(hangs[0]), 30) << "the end written once the store was free";
    EXPECT_EQ(hangs[1].start - hangs[0].start, 90);
    EXPECT_EQ(elapsed(hangs[1]), 20);
    EXPECT_EQ(hangs[1].restarts, 1);
    EXPECT_EQ(journaledStartingWith("! 履歴を書けません: "), 1u) << "said once";
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return journaled("履歴に書けるようになりました"); }));
}

// A file system of its own, small enough to fill: only where this process may mount one.
class SmallFileSystem {
public:
    // Creates the folder, then tries to mount a 1 MiB tmpfs on it, which needs the privilege to
    // mount. On failure the errno text is kept for the skip message, and nothing is unmounted
    // later.
    explicit SmallFileSystem(std::string folder) : folder_(std::move(folder)) {
        std::filesystem::create_directory(folder_);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=1m,mode=0700") == 0)
            mounted_ = true;
        else
            why_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        // MNT_DETACH unmounts lazily, so the unmount succeeds even while the recorder still has
        // files open there.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string filler() const { return folder_ + "/filler"; }
    // Writes 64 KiB blocks, flushing after each, until a write or flush falls short, which leaves
    // almost no free space. ASSERT_NE returns from fill() only, not from the test.
    void fill() const {
        std::FILE* out = std::fopen(filler().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const std::string block(64 * 1024, 'x');
        while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
        }
        std::fclose(out);
    }
    // Deleting the filler gives the space back, so the waiting writes can succeed.
    void free() const { std::filesystem::remove(filler()); }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};

// While the small disk is full, a hang's end, a second hang with its restart and recovery, and a
// silence must all wait. Once space is freed, they must be written with their original durations,
// and a later stop must still be recorded.
TEST_F(IncidentRecorderTest, NothingIsLostWhileTheDiskIsFull) {
    const SmallFileSystem disk(dir.file("small"));
    if (!disk.mounted()) GTEST_SKIP() << "no file system to fill here (mount: " << disk.why() << ")";
    // Moved onto the small file system before recorder() is called, so that the history beside it
    // lands there too.
    machineStore = dir.file("small/HKLM.db");
    auto engine = recorder();
    engine->engineStarted(state(WatchPhase::Watching, 0));
    clock.advance(60s);
    engine->stateSaved(state(WatchPhase::Hung, 1));
    // The first hang is stored while space remains, so the full disk only delays the later events.
    engine->flush();

    disk.fill();
    hangEndsAndAnotherComesAndGoes(*engine);
    engine->stateSaved(silencedFor(30min, "ディスク交換", "sato"));
    const bool failed = tolvar::testing::waitFor([&] { return journaledStartingWith("! 履歴を書けません: ") > 0; }, 120s);
    disk.free();
    ASSERT_TRUE(failed) << "writes failed on the full disk";

    EXPECT_TRUE(tolvar::testing::waitFor([&] { return rowsOf(IncidentKind::Silence).size() == 1u; }, 120s));
    const auto hangs = rowsOf(IncidentKind::Hang);
    ASSERT_EQ(hangs.size(), 2u);
    EXPECT_EQ(elapsed(hangs[0]), 30);
    EXPECT_EQ(elapsed(hangs[1]), 20);
    EXPECT_EQ(hangs[1].restarts, 1);
    EXPECT_EQ(rowsOf(IncidentKind::Silence)[0].detail, "ディスク交換 (sato)");
    // The stop comes after the disk is freed, and must still produce exactly one stop row.
    engine->engineStopped();
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return rowsOf(IncidentKind::EngineStop).size() == 1u; }, 120s));
}

}  // namespace
}  // namespace tolvar::monitor
