// The history store: rows as the engines write them, what readers make of
// them (incidents since a time, uptime, down since), retention, and a
// reader beside writers of other processes' kind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "history/incident_store.h"
#include "tests/support/temp_dir.h"

namespace tolvar {
namespace {

// Seconds used to place rows relative to kNow; every store in these tests is written with times
// built from them.
constexpr std::int64_t kHour = 60 * 60;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kNow = 1'800'000'000;

class IncidentStoreTest : public ::testing::Test {
protected:
    std::string path() const { return dir.file(kHistoryFileName); }
    // Ends the row only when an end is given, so nullopt leaves a lasting hang; the id is returned
    // so tests can count on it or find it again.
    std::int64_t hang(std::int32_t app, std::int64_t start, std::optional<std::int64_t> end) {
        const auto id = writer.begin(app, IncidentKind::Hang, start);
        if (end) writer.end(id, *end);
        return id;
    }

    tolvar::testing::TempDir dir;
    // Owner-only sharing; opening it creates the file at path(), which the sharing test then stats
    // for mode 0600.
    IncidentStore writer = IncidentStore::openForWriting(path(), false);
};

TEST_F(IncidentStoreTest, AReaderBeforeAnyEngineWroteSeesNothingKnownAndThenWhatIsWritten) {
    tolvar::testing::TempDir empty;
    // The folder has no store, so every read below must answer as for an empty history: no rows,
    // uptime 1.0, no downSince.
    const auto early = IncidentStore::openForReading(empty.file(kHistoryFileName));
    EXPECT_TRUE(early.incidents(1, 0).empty());
    EXPECT_EQ(early.uptime(1, kNow - kDay, kNow), 1.0);
    EXPECT_EQ(early.downSince(1), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(empty.file(kHistoryFileName))) << "a reader makes no store";

    auto later = IncidentStore::openForWriting(empty.file(kHistoryFileName), false);
    later.begin(1, IncidentKind::Hang, kNow - 60);
    // The same reader object sees the row written after the store came to exist, so a reader
    // opened too early must not stay empty.
    EXPECT_EQ(early.downSince(1), kNow - 60) << "the reader opens the store once it exists";
}

TEST_F(IncidentStoreTest, IncidentsAreTheApplicationsOwnLatestFirstFromSince) {
    // This run has no end, so it still lasts and is returned for since = kNow - kDay although it
    // began three days ago.
    writer.begin(1, IncidentKind::EngineStart, kNow - 3 * kDay);
    const auto old = hang(1, kNow - 2 * kDay, kNow - 2 * kDay + 60);
    const auto recent = hang(1, kNow - kHour, kNow - kHour + 300);
    writer.count(recent, 1, 2);
    // count adds to what the row holds: restarts 1 + 0 = 1, alerts 2 + 1 = 3.
    writer.count(recent, 0, 1);
    const auto open = hang(1, kNow - 60, std::nullopt);
    // Application 2's open hang must not appear among application 1's rows.
    hang(2, kNow - 30, std::nullopt);
    writer.mark(1, IncidentKind::Acknowledgement, kNow - 10, "佐藤");

    const auto reader = IncidentStore::openForReading(path());
    const auto since = reader.incidents(1, kNow - kDay);
    // The old hang ended two days ago, before since, so it is left out.
    ASSERT_EQ(since.size(), 4u) << "the run that lasts, the recent hang, the open hang, the acknowledgement";
    EXPECT_EQ(since[0].kind, IncidentKind::Acknowledgement);
    EXPECT_EQ(since[0].detail, "佐藤");
    EXPECT_EQ(since[0].end, kNow - 10);
    EXPECT_EQ(since[1].id, open);
    EXPECT_EQ(since[1].end, std::nullopt);
    EXPECT_EQ(since[2].id, recent);
    EXPECT_EQ(since[2].restarts, 1);
    EXPECT_EQ(since[2].alertsSent, 3);
    EXPECT_EQ(since[3].kind, IncidentKind::EngineStart);
    const auto all = reader.incidents(1, 0);
    // Latest start first: acknowledgement, open hang, recent hang, old hang, engine start, so the
    // old hang is fourth.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3].id, old);
    EXPECT_EQ(reader.incidents(1, 0, 2).size(), 2u) << "a limit bounds the answer";
}

TEST_F(IncidentStoreTest, UptimeIsTheShareNoHangCoversSinceTheHistoryBegan) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> hangs;  // relative to kNow
        std::int64_t firstKnown;                                                 // the engine's start, relative
        double expected24h;
    };
    // Traced for the last case: hangs over hours -3..-1 and -2..-1 cover two hours together, so 22
    // of 24 hours are up. For the short history the day counts only from its start two hours ago:
    // one hour down of two gives 0.5.
    const std::vector<Case> cases = {
        {"nothing known", {}, 0, 1.0},
        {"a run and no hang", {}, -30 * kDay, 1.0},
        {"one hour down of the day", {{-5 * kHour, -4 * kHour}}, -30 * kDay, 23.0 / 24},
        {"a hang that began before the day counts from the day's start", {{-25 * kHour, -23 * kHour}}, -30 * kDay, 23.0 / 24},
        {"a hang that lasts counts to now", {{-6 * kHour, std::nullopt}}, -30 * kDay, 18.0 / 24},
        {"a history of two hours, one of them down", {{-kHour, -kHour + 3600}}, -2 * kHour, 0.5},
        {"overlapping rows count once", {{-3 * kHour, -kHour}, {-2 * kHour, -kHour}}, -30 * kDay, 22.0 / 24},
    };
    for (const Case& c : cases) {
        tolvar::testing::TempDir own;
        auto store = IncidentStore::openForWriting(own.file(kHistoryFileName), false);
        // firstKnown 0 writes no engine start, so the "nothing known" case has no rows at all.
        if (c.firstKnown != 0) store.begin(7, IncidentKind::EngineStart, kNow + c.firstKnown);
        for (const auto& [start, end] : c.hangs) {
            const auto id = store.begin(7, IncidentKind::Hang, kNow + start);
            if (end) store.end(id, kNow + *end);
        }
        EXPECT_DOUBLE_EQ(store.uptime(7, kNow - kDay, kNow), c.expected24h) << c.name;
        EXPECT_DOUBLE_EQ(store.summary(7, kNow).uptime24h, c.expected24h) << c.name;
        // Application 8 has no rows in this store, so its uptime is 1.0.
        EXPECT_EQ(store.uptime(8, kNow - kDay, kNow), 1.0) << c.name << ": another application's rows are not its";
    }
}

TEST_F(IncidentStoreTest, SummaryNamesTheOpenHangAndTheThreeWindows) {
    writer.begin(1, IncidentKind::EngineStart, kNow - 40 * kDay);
    hang(1, kNow - 10 * kDay, kNow - 10 * kDay + 3 * kHour);  // only in 30 days
    hang(1, kNow - 3 * kDay, kNow - 3 * kDay + kHour);        // in 7 and 30 days
    hang(1, kNow - kHour, std::nullopt);                      // in all, lasting
    // The run began 40 days ago, so all three windows are wholly known: 1 hour of 24, 1 + 1 = 2 of
    // 168, 3 + 1 + 1 = 5 of 720 hours are down.
    const auto summary = IncidentStore::openForReading(path()).summary(1, kNow);
    EXPECT_EQ(summary.downSince, kNow - kHour);
    EXPECT_DOUBLE_EQ(summary.uptime24h, 1.0 - 1.0 / 24);
    EXPECT_DOUBLE_EQ(summary.uptime7d, 1.0 - 2.0 / (7 * 24));
    EXPECT_DOUBLE_EQ(summary.uptime30d, 1.0 - 5.0 / (30 * 24));
}

TEST_F(IncidentStoreTest, PruningRemovesOnlyWhatEndedBeforeTheLimitAndOnlyTheApplicationsOwn) {
    const auto ended = hang(1, kNow - 100 * kDay, kNow - 100 * kDay + 60);
    const auto lasting = hang(1, kNow - 100 * kDay, std::nullopt);
    const auto straddling = hang(1, kNow - 91 * kDay, kNow - 89 * kDay);
    const auto others = hang(2, kNow - 100 * kDay, kNow - 100 * kDay + 60);
    // Only one row ended before kNow - 90 days: lasting has no end, straddling ended at kNow - 89
    // days, and application 2's row is not pruned for application 1.
    EXPECT_EQ(writer.prune(1, kNow - 90 * kDay), 1u);
    std::vector<std::int64_t> left;
    for (const auto& row : writer.incidents(1, 0)) left.push_back(row.id);
    // Latest start first: straddling began at -91 days, lasting at -100 days.
    EXPECT_EQ(left, (std::vector<std::int64_t>{straddling, lasting})) << "not " << ended;
    EXPECT_EQ(writer.incidents(2, 0).front().id, others);
}

TEST_F(IncidentStoreTest, AnEndNeverComesBeforeItsStartAndTheLatestTimeCoversEnds) {
    // An end earlier than its start is stored as the start: ending at kNow - 5 leaves end = kNow.
    const auto id = hang(1, kNow, kNow - 5);  // the wall clock set back meanwhile
    EXPECT_EQ(writer.incidents(1, 0).front().end, kNow);
    writer.end(id, kNow + 90);
    writer.begin(1, IncidentKind::EngineStart, kNow + 10);
    // The latest time takes ends as well as starts: the end kNow + 90 is later than the engine's
    // start at kNow + 10.
    EXPECT_EQ(writer.latestTime(1), kNow + 90);
    EXPECT_EQ(writer.latestTime(3), std::nullopt);
}

TEST_F(IncidentStoreTest, TheStoreIsSharedAsAskedAndADamagedFileIsToldApartFromAnEmptyHistory) {
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    // Only the permission bits are compared: owner-only gives 0600, shared with the group 0660.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    tolvar::testing::TempDir shared;
    IncidentStore::openForWriting(shared.file(kHistoryFileName), true);
    ASSERT_EQ(::stat(shared.file(kHistoryFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    tolvar::testing::TempDir damaged;
    // 4096 bytes that are not a SQLite database: reading must throw rather than answer as an empty
    // history.
    tolvar::testing::writeBytes(damaged.file(kHistoryFileName), std::string(4096, 'x'));
    const auto reader = IncidentStore::openForReading(damaged.file(kHistoryFileName));
    EXPECT_THROW(reader.incidents(1, 0), IncidentStoreError) << "a damaged store is not an empty history";
    EXPECT_THROW(IncidentStore::openForWriting(damaged.file(kHistoryFileName), false), IncidentStoreError);
}

TEST_F(IncidentStoreTest, WritersOfManyApplicationsAtOnceLoseNoRow) {
    constexpr int kWriters = 8, kRows = 50;
    std::vector<std::thread> writers;
    for (int app = 1; app <= kWriters; ++app) {
        writers.emplace_back([&, app] {
            // Each thread opens its own connection to the one file and writes only its own
            // application's rows.
            auto own = IncidentStore::openForWriting(path(), false);  // a connection each, as engines have
            for (int i = 0; i < kRows; ++i) {
                own.end(own.begin(app, IncidentKind::Hang, kNow + i), kNow + i + 1);
                own.mark(app, IncidentKind::EngineStop, kNow + i);
            }
        });
    }
    for (auto& thread : writers) thread.join();
    const auto reader = IncidentStore::openForReading(path());
    // Each of the 50 rounds writes a hang and a stop, so 100 rows per application must survive the
    // concurrent writes.
    for (int app = 1; app <= kWriters; ++app) EXPECT_EQ(reader.incidents(app, 0).size(), 2u * kRows) << app;
}

}  // namespace
}  // namespace tolvar
