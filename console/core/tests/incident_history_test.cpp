// The incident list: a real engine on the test's clock writes the history
// as it watches, and the console reads it back in words; and the words
// themselves.
#include <gtest/gtest.h>

#include "console/core/incident_history.h"
#include "platform/iso_time.h"
#include "console/core/tests/engine_history_fixture.h"

namespace tolvar::console {
namespace {

using namespace std::chrono_literals;
using monitor::testing::kName;

// A test-specific name for the fixture; it adds no members.
class EngineHistoryTest : public testing::EngineHistoryFixture {};

TEST_F(EngineHistoryTest, ThreeHangsOfKnownLengthAreThreeIncidentsWithTheirDurationsAndTheDaysUptime) {
    startEngine();
    const std::vector<std::chrono::seconds> lengths = {60s, 5min, 30min};
    hangAndStop(lengths);

    const auto store = IncidentStore::openForReading(historyPath());
    // Rows of application 1 from time 0. The reverse puts the engine start at front(), so
    // incidents() gives them newest first.
    auto rows = store.incidents(1, 0);
    std::reverse(rows.begin(), rows.end());
    std::vector<Incident> hangs;
    for (const Incident& row : rows)
        if (row.kind == IncidentKind::Hang) hangs.push_back(row);
    ASSERT_EQ(hangs.size(), 3u);
    for (std::size_t i = 0; i < hangs.size(); ++i) {
        ASSERT_TRUE(hangs[i].end.has_value()) << i;
        // Start and end are in seconds, so each closed hang must span exactly its scripted length.
        EXPECT_EQ(*hangs[i].end - hangs[i].start, lengths[i].count()) << i;
        EXPECT_EQ(hangs[i].restarts, 0) << i;
        EXPECT_EQ(hangs[i].alertsSent, 2) << i << ": its mail to the no-response recipient, and its recovery's";
    }
    ASSERT_GE(rows.size(), 5u);
    const Incident& run = rows.front();
    ASSERT_EQ(run.kind, IncidentKind::EngineStart);
    ASSERT_TRUE(run.end.has_value());
    EXPECT_EQ(rows.back().kind, IncidentKind::EngineStop);
    // Each hang adds 2 s of unstable time, its own length and 600 quiet seconds: (2+60+600) +
    // (2+300+600) + (2+1800+600) = 3966.
    EXPECT_EQ(*run.end - run.start, 2 + 60 + 600 + 2 + 300 + 600 + 2 + 1800 + 600) << "the run on the engine's clock";
    const std::int64_t now = *run.end;
    // Uptime is the share of the watched span not spent hung: 1 − 2160/3966 ≈ 0.4553.
    const double expected = 1.0 - (60.0 + 300.0 + 1800.0) / static_cast<double>(now - run.start);
    EXPECT_DOUBLE_EQ(store.summary(1, now).uptime24h, expected);
    // Every hang has closed before the stop, so nothing is down at the end.
    EXPECT_EQ(store.summary(1, now).downSince, std::nullopt);

    const IncidentListing listing = listIncidents(store, 1, now);
    EXPECT_EQ(listing.uptime24h, uptimeText(expected));
    EXPECT_EQ(listing.uptime24h, "45.53 %") << "2 160 s down of 3 966 s watched";
    std::vector<std::string> durations;
    for (const IncidentLine& line : listing.lines)
        if (line.kind == IncidentKind::Hang) durations.push_back(line.duration);
    // Listing lines run newest first, the opposite of rows after the reverse.
    EXPECT_EQ(durations, (std::vector<std::string>{"30 分 0 秒", "5 分 0 秒", "1 分 0 秒"})) << "the latest first";
    // The newest line is the engine's stop.
    EXPECT_EQ(listing.lines.front().what, "監視ｻｰﾋﾞｽ停止");
}

// Opens one hang, then sends an acknowledgement and a silence while it lasts.
TEST_F(EngineHistoryTest, AnAcknowledgementAndASilenceSentToTheEngineAreInItsHistory) {
    startEngine();
    ASSERT_TRUE(beat(kUnstable));
    clock.advance(kUnstable);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value());
    // Each told once the engine journaled it: the channel hands messages over on a thread of its own.
    auto tell = [&](const channel::Message& message, const std::string& journaled) {
        sender.send(kName, message);
        return tolvar::testing::waitFor([&] { return journalHas(journaled); }) && clock.settle();
    };
    // The engine's journal line for an acknowledgement carries the sender in parentheses.
    ASSERT_TRUE(tell(channel::acknowledge("sato"), "(sato)"));
    ASSERT_TRUE(tell(channel::silence(10, "ops", "保守"), "保守中: 10 分の間"));
    clock.advance(4min);
    // A silence of zero minutes ends the running one, so the four minutes advanced become its
    // length.
    ASSERT_TRUE(tell(channel::silence(0, "ops", ""), "保守を終了しました (ops)"));  // ended early
    EXPECT_EQ(engine->stop(), 0);

    const auto store = IncidentStore::openForReading(historyPath());
    std::vector<Incident> said;
    for (const Incident& row : store.incidents(1, 0))
        if (row.kind == IncidentKind::Acknowledgement || row.kind == IncidentKind::Silence) said.push_back(row);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].kind, IncidentKind::Silence);
    // The silence's detail joins its reason and its sender as "reason (sender)".
    EXPECT_EQ(said[0].detail, "保守 (ops)");
    // Four minutes is 240 s. value_or(0) turns a missing end into a large negative difference, so
    // the check fails instead of throwing.
    EXPECT_EQ(said[0].end.value_or(0) - said[0].start, 240) << "ended after four of its ten minutes";
    EXPECT_EQ(said[1].kind, IncidentKind::Acknowledgement);
    EXPECT_EQ(said[1].detail, "sato");
}

// durationText shows at most the two largest units: seconds alone, then minutes and seconds, hours
// and minutes, days and hours. Negative lengths show as 0 seconds.
TEST(IncidentWords, DurationsAndUptimesReadAsPeopleReadThem) {
    const std::vector<std::pair<std::int64_t, std::string>> durations = {
        {0, "0 秒"}, {59, "59 秒"}, {60, "1 分 0 秒"}, {3599, "59 分 59 秒"}, {3600, "1 時間 0 分"},
        {3 * 3600 + 5 * 60 + 9, "3 時間 5 分"}, {86400, "1 日 0 時間"}, {2 * 86400 + 7200, "2 日 2 時間"}, {-5, "0 秒"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(durationText(seconds), text) << seconds;
    const std::vector<std::pair<double, std::string>> uptimes = {
        {1.0, "100.00 %"}, {0.0, "0.00 %"}, {0.99999, "99.99 %"}, {0.5, "50.00 %"}, {23.0 / 24, "95.83 %"}};
    for (const auto& [share, text] : uptimes) EXPECT_EQ(uptimeText(share), text) << share;
}

TEST(IncidentWords, AHangThatLastsShowsSinceWhenAndCountsToNow) {
    tolvar::testing::TempDir dir;
    // Writes a history file directly, with no engine involved.
    auto store = IncidentStore::openForWriting(dir.file(kHistoryFileName), false);
    constexpr std::int64_t kNow = 1'800'000'000;
    // The engine start two hours before now is where the store's known span begins, as knownSince
    // shows below.
    store.begin(4, IncidentKind::EngineStart, kNow - 7200);
    const auto hang = store.begin(4, IncidentKind::Hang, kNow - 3600);
    // Sets 2 restarts and 3 alerts sent on the open hang.
    store.count(hang, 2, 3);
    store.mark(4, IncidentKind::Acknowledgement, kNow - 600, "sato");
    const IncidentListing listing = listIncidents(store, 4, kNow);
    ASSERT_EQ(listing.lines.size(), 3u);
    EXPECT_EQ(listing.lines[0].what, "確認済み");
    EXPECT_EQ(listing.lines[0].detail, "sato");
    // An acknowledgement is a mark with no end, so its duration is blank.
    EXPECT_EQ(listing.lines[0].duration, "") << "a moment has no length";
    EXPECT_TRUE(listing.lines[1].lasting);
    EXPECT_EQ(listing.lines[1].end, "継続中");
    // The open hang is counted up to kNow: 3600 s, shown in hours and minutes.
    EXPECT_EQ(listing.lines[1].duration, "1 時間 0 分");
    EXPECT_EQ(listing.lines[1].restarts, 2);
    EXPECT_EQ(listing.lines[1].alertsSent, 3);
    EXPECT_EQ(listing.downSince, listing.lines[1].start);
    // One hour down of the two hours known gives 50 %, so uptime is taken over the known span
    // rather than a full day.
    EXPECT_EQ(listing.uptime24h, "50.00 %");
    // The open hang shows as one down interval that ends at now.
    EXPECT_EQ(listing.downs24h, (std::vector<std::pair<std::int64_t, std::int64_t>>{{kNow - 3600, kNow}}));
    EXPECT_EQ(listing.knownSince, kNow - 7200);
}

// Each hang carries what people did inside it, with when and who: the rows
// before and after it, and another application's, stay out of its timeline.
TEST(IncidentWords, AHangsTimelineHoldsTheAcknowledgementsNotesAndRestartsInsideIt) {
    tolvar::testing::TempDir dir;
    auto store = IncidentStore::openForWriting(dir.file(kHistoryFileName), false);
    constexpr std::int64_t kNow = 1'800'000'000;
    // Formats epoch seconds the same way timeline entries keep their time.
    const auto at = [](std::int64_t seconds) {
        return journalTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
    };
    store.mark(4, IncidentKind::Note, kNow - 5000, "ops: before it");
    const auto hang = store.begin(4, IncidentKind::Hang, kNow - 3600);
    store.mark(4, IncidentKind::Acknowledgement, kNow - 3000, "sato");
    // A note's detail is split at its first ": " into who and text; a detail without one has an
    // empty who.
    store.mark(4, IncidentKind::Note, kNow - 2400, "web:alice: DB: 再起動待ち");
    // The counted restart gets the plain restart label. The next restart has no count and gets the
    // other label.
    store.count(store.mark(4, IncidentKind::Restart, kNow - 1800, "api:chatops"), 1, 0);
    store.mark(4, IncidentKind::Restart, kNow - 1790, "web:bob");
    // Application 5's note falls inside the hang's time, but stays out of application 4's
    // timeline.
    store.mark(5, IncidentKind::Note, kNow - 2000, "ops: another application's");
    // Closing the hang at kNow − 1200 leaves the later note outside it.
    store.end(hang, kNow - 1200);
    store.mark(4, IncidentKind::Note, kNow - 600, "ops: after it");
    // A second, still open hang; its timeline takes only the note at kNow − 60.
    store.begin(4, IncidentKind::Hang, kNow - 300);  // lasts
    store.mark(4, IncidentKind::Note, kNow - 60, "still on it");

    const IncidentListing listing = listIncidents(store, 4, kNow);
    std::vector<std::vector<TimelineEntry>> timelines;
    for (const IncidentLine& line : listing.lines)
        if (line.kind == IncidentKind::Hang) timelines.push_back(line.timeline);
    // Hangs are listed newest first; the entries within each hang run oldest first.
    const std::vector<std::vector<TimelineEntry>> expected{
        {{IncidentKind::Note, at(kNow - 60), "ﾒﾓ", "", "still on it"}},
        {{IncidentKind::Acknowledgement, at(kNow - 3000), "確認済み", "sato", ""},
         {IncidentKind::Note, at(kNow - 2400), "ﾒﾓ", "web:alice", "DB: 再起動待ち"},
         {IncidentKind::Restart, at(kNow - 1800), "再起動", "api:chatops", ""},
         {IncidentKind::Restart, at(kNow - 1790), "再起動 (実行せず)", "web:bob", ""}},
    };
    EXPECT_EQ(timelines, expected);
    // Lines other than hangs never carry a timeline.
    for (const IncidentLine& line : listing.lines)
        EXPECT_TRUE(line.kind == IncidentKind::Hang || line.timeline.empty()) << line.what;
}

}  // namespace
}  // namespace tolvar::console
