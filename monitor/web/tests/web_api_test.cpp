// tolvar-web's read API: its paths and arguments, and its JSON from a real
// incident store.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "history/incident_store.h"
#include "monitor/web/api_desk.h"
#include "monitor/web/api_request.h"
#include "monitor/web/remote_fleet.h"
#include "monitor/web/status_page.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"
#include "tests/support/temp_dir.h"

namespace tolvar::web {
namespace {


// Checks the web read API from request parsing to JSON answers. parseApiPath and parseSince turn a
// path and its since argument into a value or nothing. ApiDesk builds the application and incident
// answers from an IncidentStore that the fixture writes into a temp dir. Each desk() call reopens
// the store for every summary or incidents read and reads a clock fixed at kNow, so durations,
// uptimes and bar parts can be worked out by hand. desk(false) makes both readers return nullopt,
// modelling a store that cannot be read. One test feeds a single engine record to the API, the
// page row, its event JSON and a RemoteFleet, and checks that they all agree on since.
TEST(ApiRequestTest, NamesOnlyTheResourcesItServes) {
    using Kind = ApiRequest::Kind;
    // The id may be plain, zero-padded or carry the TOLVARAPP prefix, and all three give 7. An
    // empty id, a trailing slash, a missing segment, a sign, trailing letters, the bare prefix or
    // an eleven-digit number gives nothing.
    const std::vector<std::pair<std::string, std::optional<ApiRequest>>> cases = {
        {"/api/applications", ApiRequest{}},
        {"/api/applications/7/incidents", ApiRequest{Kind::Incidents, 7}},
        {"/api/applications/TOLVARAPP0007/incidents", ApiRequest{Kind::Incidents, 7}},
        {"/api/applications/0007/incidents", ApiRequest{Kind::Incidents, 7}},
        {"/api/applications/", std::nullopt},
        {"/api/applications/7", std::nullopt},
        {"/api/applications/7/incidents/", std::nullopt},
        {"/api/applications//incidents", std::nullopt},
        {"/api/applications/incidents", std::nullopt},
        {"/api/applicationsX/7/incidents", std::nullopt},
        {"/api/applications/0/incidents", ApiRequest{Kind::Incidents, 0}},
        {"/api/applications/-7/incidents", std::nullopt},
        {"/api/applications/7x/incidents", std::nullopt},
        {"/api/applications/99999999999/incidents", std::nullopt},
        {"/api/applications/TOLVARAPP/incidents", std::nullopt},
        {"/api", std::nullopt},
    };
    // Streaming the path names the failing case in the test output.
    for (const auto& [path, expected] : cases) EXPECT_EQ(parseApiPath(path), expected) << path;
    // isApiPath accepts any path under /api/, even one that parseApiPath rejects. A path that only
    // starts with the same letters does not count.
    EXPECT_TRUE(isApiPath("/api/anything"));
    EXPECT_FALSE(isApiPath("/apis"));
}

TEST(ApiRequestTest, SinceIsUnixSecondsOrATimeWithItsOffset) {
    // Each offset form must land on the same instant as the Unix value. For example,
    // 13:26:40+09:00 minus nine hours is 04:26:40Z, and 23:26:40-05:00 plus five hours is the next
    // day's 04:26:40Z. The upper bound 9223372036 is the largest whole second whose count in
    // nanoseconds fits in a signed 64-bit integer (about 9.22e18), so one second more is refused.
    // A time without an offset, a bare date, an embedded NUL or any overflow gives nothing.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"1765600000", 1765600000},
        {"0", 0},
        {"2025-12-13T04:26:40Z", 1765600000},
        {"2025-12-13T13:26:40+09:00", 1765600000},
        {"2025-12-13T13:26:40 09:00", 1765600000},  // a "+" that came unescaped
        {"2025-12-12T23:26:40-05:00", 1765600000},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"1765600000s", std::nullopt},
        {"2025-12-13T04:26:40", std::nullopt},
        {"2025-12-13", std::nullopt},
        {std::string("17656\0" "00000", 11), std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"9223372036", 9223372036},  // the clock's last second, in 2262
        {"9223372037", std::nullopt},
        {"9999999999999", std::nullopt},
        {"9223372036854775807", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseSince(text), expected) << text;
}

// This single instant feeds the fixture's writes, the desk's clock and every expected string, so
// all the arithmetic below is relative to it.
constexpr std::int64_t kNow = 1765600000;

// The apps are in id order 1, 3, 2, and the JSON checks below expect them in that same order. App
// 1 has no engine and app 3 is watching. App 2 is hung on another machine, with its last heartbeat
// 600 s ago, silenced for another hour, and acknowledged.
std::vector<AppStatus> apps() {
    channel::EngineStatus hung;
    hung.state = channel::EngineRunState::Hung;
    hung.machine = "web-02";
    hung.lastHeartbeat = std::chrono::system_clock::time_point(std::chrono::seconds(kNow - 600));
    hung.silencedUntil = std::chrono::system_clock::time_point(std::chrono::seconds(kNow + 3600));
    hung.acknowledgedBy = "鈴木";
    channel::EngineStatus watching;
    watching.state = channel::EngineRunState::Watching;
    return {{"TOLVARAPP0001", "受注\"システム", std::nullopt},
            {"TOLVARAPP0003", "出荷", watching},
            {"TOLVARAPP0002", "在庫", hung}};
}

// Formats whole seconds the same way the API writes its times, so expected strings can be built
// from kNow offsets.
std::string iso(std::int64_t seconds) { return isoTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds))); }

// Three hangs of known length in a real store: the API gives them with
// their durations, and the day's uptime that they leave.
class ApiStoreTest : public ::testing::Test {
protected:
    // App 2 gets hangs starting 7200 s, 3600 s and 600 s ago, lasting 60 s and 120 s, with the
    // last left open because a length of 0 skips end. Each hang is counted with 1 restart and 2
    // alerts, which the incidents answer reports as restarts and alerts_sent.
    ApiStoreTest() {
        IncidentStore writer = IncidentStore::openForWriting(path(), false);
        writer.mark(2, IncidentKind::EngineStart, kNow - 2 * 86400);
        for (const auto& [start, length] : {std::pair{kNow - 7200, 60}, {kNow - 3600, 120}, {kNow - 600, 0}}) {
            const auto id = writer.begin(2, IncidentKind::Hang, start);
            if (length > 0) writer.end(id, start + length);
            writer.count(id, 1, 2);
        }
        // Watching again since its last hang ended, after its engine started.
        writer.mark(3, IncidentKind::EngineStart, kNow - 86400);
        // App 3's single hang runs from 7200 s to 7140 s ago. The acknowledgement at 7150 s ago
        // falls inside it, so the timeline groups it under that hang.
        writer.end(writer.begin(3, IncidentKind::Hang, kNow - 7200), kNow - 7140);
        writer.mark(3, IncidentKind::Acknowledgement, kNow - 7150, "鈴木");
    }
    std::string path() const { return dir.file("history.db"); }

    // Local rows report machine web-01 unless the engine names another machine. The store is
    // reopened on every read, so rows a test writes after construction are seen.
    ApiDesk desk(bool storeReadable = true) {
        return ApiDesk(
            "web-01",
            [this, storeReadable](std::int32_t id, std::int64_t now) -> std::optional<ApplicationHistory> {
                if (!storeReadable) return std::nullopt;
                return IncidentStore::openForReading(path()).summary(id, now);
            },
            [this, storeReadable](std::int32_t id, std::int64_t since) -> std::optional<std::vector<Incident>> {
                if (!storeReadable) return std::nullopt;
                return IncidentStore::openForReading(path()).incidents(id, since);
            },
            [] { return kNow; });
    }

    testing::TempDir dir;
};

TEST_F(ApiStoreTest, ApplicationsWithTheirStateHistoryAndWhoSilencedThem) {
    const HttpAnswer answer = desk().applications(apps(), nullptr, true);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "application/json; charset=utf-8");
    const std::string& json = answer.body;
    // The first has no engine and no history: the machine is this one, the uptime whole.
    EXPECT_NE(json.find("{\"applications\":[{\"id\":1,\"notify_id\":\"TOLVARAPP0001\",\"name\":\"受注\\\"システム\","
                        "\"machine\":\"web-01\",\"remote\":false,\"state\":\"none\",\"state_text\":\"停止中\",\"up\":false,\"since\":null,"
                        "\"last_heartbeat\":null,\"uptime\":{\"24h\":1,\"7d\":1,\"30d\":1},\"silenced_until\":null,"
                        "\"acknowledged\":false,\"acknowledged_by\":null}"),
              std::string::npos)
        << json;
    // The watching app's since comes from the end of its last hang, kNow-7140.
    EXPECT_NE(json.find("{\"id\":3,\"notify_id\":\"TOLVARAPP0003\",\"name\":\"出荷\",\"machine\":\"web-01\",\"remote\":false,\"state\":\"watching\","
                        "\"state_text\":\"監視中\",\"up\":true,\"since\":\"" + iso(kNow - 7140) + "\""),
              std::string::npos)
        << json;
    // 60 + 120 + the 600 s of the hang under way, out of a day.
    const std::string day = std::to_string(1.0 - 780.0 / 86400).substr(0, 7);
    // Silenced and acknowledged, in the words the page and the console show.
    const std::string hungText =
        channel::stateColumnText(channel::EngineRunState::Hung, apps()[2].engine,
                                 std::chrono::system_clock::time_point(std::chrono::seconds(kNow)));
    // The state text comes from channel's shared formatter. Pinning its shape first keeps the
    // expected JSON from being built on a wrong text.
    ASSERT_NE(hungText.find("応答なし 保守中 ("), std::string::npos) << hungText;
    ASSERT_TRUE(hungText.ends_with(" まで) 確認済み")) << hungText;
    // App 2 keeps web-02 from its engine, and since and last_heartbeat are both kNow-600. The 24h
    // uptime is 1-780/86400 = 0.9909722…, to_string gives "0.990972", and the 7-character prefix
    // "0.99097" matches however many digits the JSON writes.
    EXPECT_NE(json.find("{\"id\":2,\"notify_id\":\"TOLVARAPP0002\",\"name\":\"在庫\",\"machine\":\"web-02\",\"remote\":false,\"state\":\"hung\","
                        "\"state_text\":" + jsonString(hungText) + ",\"up\":false,\"since\":\"" +
                        iso(kNow - 600) + "\",\"last_heartbeat\":\"" + iso(kNow - 600) + "\",\"uptime\":{\"24h\":" + day),
              std::string::npos)
        << json << "\n" << day;
    // These fields close both the object and the list, so app 2 must be written last.
    EXPECT_NE(json.find("\"silenced_until\":\"" + iso(kNow + 3600) + "\",\"acknowledged\":true,\"acknowledged_by\":\"鈴木\"}]}"),
              std::string::npos)
        << json;

    // Who acknowledged is a person's name: not for whoever reaches the port.
    const std::string anonymous = desk().applications(apps(), nullptr, false).body;
    // Passing false hides the acknowledger's name anywhere in the body while still reporting that
    // an acknowledgement exists.
    EXPECT_EQ(anonymous.find("鈴木"), std::string::npos);
    EXPECT_NE(anonymous.find("\"acknowledged\":true,\"acknowledged_by\":null"), std::string::npos);

    // A store that cannot be read: the states still, the history null.
    const std::string unread = desk(false).applications(apps(), nullptr, true).body;
    // This engine record carries no since of its own, so since comes from the history and turns
    // null with it, while state and state_text still come from the engine.
    EXPECT_NE(unread.find("\"state\":\"hung\",\"state_text\":" + jsonString(hungText) + ",\"up\":false,\"since\":null"),
              std::string::npos);
    EXPECT_NE(unread.find("\"uptime\":null"), std::string::npos);
}

// The engine's record says since when: the API, the page's row and its
// event, and another machine's row show it, whatever the history or the time
// of the record's last publish would say.
TEST_F(ApiStoreTest, EveryViewShowsTheSinceOfTheEnginesRecord) {
    using channel::EngineRunState;
    const auto at = [](std::int64_t seconds) { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
    // Every since here differs from what app 3's history gives (kNow-7140), so each view must take
    // it from the record.
    const std::pair<EngineRunState, std::int64_t> cases[] = {
        {EngineRunState::Watching, kNow - 100}, {EngineRunState::Hung, kNow - 500},
        {EngineRunState::Restarted, kNow - 500}, {EngineRunState::Stopped, kNow - 30}};
    for (const auto& [state, since] : cases) {
        SCOPED_TRACE(channel::runStateName(state));
        channel::EngineStatus engine;
        engine.state = state;
        engine.id = "TOLVARAPP0003";
        engine.application = "出荷";
        engine.since = at(since);
        const AppStatus app{"TOLVARAPP0003", "出荷", engine};

        const std::string api = desk().applications({app}, nullptr, true).body;
        EXPECT_NE(api.find("\"since\":\"" + iso(since) + "\""), std::string::npos) << api;
        const LocalHistory local = desk().localHistory(app, kNow);
        EXPECT_EQ(local.since, since);
        // The event carries since as Unix seconds, a bare number, while the API writes an ISO
        // string.
        const std::string event = rowEventJson(localRow(app, "web-01", &local, at(kNow)));
        EXPECT_NE(event.find("\"since\":" + std::to_string(since) + ","), std::string::npos) << event;

        // Published again later (a heartbeat's publish): the since stays the record's.
        RemoteFleet fleet({{"mqtt://127.0.0.1:1883", "", "", "", "tolvar", "web-02"}}, "web-01");
        // The record is republished at kNow-5, later than every since in the cases, so a fleet
        // that used the publish time would fail the checks below.
        ASSERT_TRUE(fleet.apply({"tolvar/web-02/TOLVARAPP0003/state", channel::engineStatusJson(engine, at(kNow - 5)), true}, kNow));
        const FleetSnapshot snapshot = fleet.snapshot();
        ASSERT_EQ(snapshot.apps.size(), 1u);
        EXPECT_EQ(snapshot.apps[0]->since, since);
        // The remote row must carry the record's since as well as the snapshot.
        EXPECT_EQ(remoteRow(*snapshot.apps[0], snapshot.machines.at(0), at(kNow)).since, since);
    }
}

// The page's view of the same history: since when, the day's bar with a
// part marked for each hang, and the day's uptime.
TEST_F(ApiStoreTest, ThePageSeesSinceWhenTheDaysBarAndItsUptime) {
    const auto all = apps();
    // Every part starts as '1' (up), and each listed index is set to '0'.
    auto bar = [](std::initializer_list<int> down) {
        std::string parts(kBarSegments, '1');
        for (int i : down) parts[static_cast<std::size_t>(i)] = '0';
        return parts;
    };
    // 30-minute parts: the hangs of 2 hours and 1 hour ago, and the one under way.
    EXPECT_EQ(desk().localHistory(all[2], kNow), (LocalHistory{kNow - 600, 1.0 - 780.0 / 86400, bar({44, 46, 47})}));
    // App 3 has one 60 s hang in part 44, and its since is the end of that hang.
    EXPECT_EQ(desk().localHistory(all[1], kNow), (LocalHistory{kNow - 7140, 1.0 - 60.0 / 86400, bar({44})}));
    // Without any history, every part is '-', uptime is whole and since is unknown.
    EXPECT_EQ(desk().localHistory(all[0], kNow), (LocalHistory{std::nullopt, 1.0, std::string(kBarSegments, '-')}))
        << "nothing known: no part up";
    // A default LocalHistory means no since, no uptime and no bar.
    EXPECT_EQ(desk(false).localHistory(all[2], kNow), LocalHistory{}) << "a store that cannot be read: nothing";
}

// Notes and restarts asked for are rows of the history like the others;
// the answer gathers them under the hang they fell in.
TEST_F(ApiStoreTest, IncidentsCarryEachHangsTimeline) {
    {
        // These rows are written after the fixture. The note at kNow-60 falls inside no hang and
        // must not appear in the timeline.
        IncidentStore writer = IncidentStore::openForWriting(path(), false);
        writer.mark(3, IncidentKind::Note, kNow - 7145, "web:alice: DB 待ち");
        writer.mark(3, IncidentKind::Restart, kNow - 7142, "api:chat");
        writer.mark(3, IncidentKind::Note, kNow - 60, "web:alice: 後で見る");
    }
    const HttpAnswer answer = desk().incidents(apps(), 3, std::nullopt);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The timeline is the body's last field, so the rest of the body is compared whole, including
    // the trailing newline.
    const std::string timeline = answer.body.substr(answer.body.find("\"timeline\":"));
    // Events sort by time. A note's "by: text" is split into by and text. An acknowledgement and a
    // restart keep their whole mark as by and have a null text.
    EXPECT_EQ(timeline, "\"timeline\":[{\"hang\":{\"start\":\"" + iso(kNow - 7200) + "\",\"end\":\"" + iso(kNow - 7140) +
                            "\"},\"events\":[{\"kind\":\"acknowledgement\",\"at\":\"" + iso(kNow - 7150) +
                            "\",\"by\":\"鈴木\",\"text\":null},{\"kind\":\"note\",\"at\":\"" + iso(kNow - 7145) +
                            "\",\"by\":\"web:alice\",\"text\":\"DB 待ち\"},{\"kind\":\"restart\",\"at\":\"" +
                            iso(kNow - 7142) + "\",\"by\":\"api:chat\",\"text\":null}]}]}\n");
}

TEST_F(ApiStoreTest, IncidentsWithTheirDurationsSinceATime) {
    // With no since argument, the window starts 30 days before kNow. The open hang comes first,
    // with a null end and duration.
    const HttpAnswer all = desk().incidents(apps(), 2, std::nullopt);
    ASSERT_EQ(all.status, 200) << all.body;
    const std::string& json = all.body;
    EXPECT_TRUE(json.starts_with("{\"id\":2,\"notify_id\":\"TOLVARAPP0002\",\"name\":\"在庫\",\"since\":\"" +
                                 iso(kNow - 30 * 86400) + "\",\"incidents\":[{\"kind\":\"hang\",\"start\":\"" +
                                 iso(kNow - 600) + "\",\"end\":null,\"duration_seconds\":null,\"restarts\":1,\"alerts_sent\":2"))
        << json;
    // The hang from 3600 s to 3480 s ago gives a duration of 3600-3480 = 120.
    EXPECT_NE(json.find("\"start\":\"" + iso(kNow - 3600) + "\",\"end\":\"" + iso(kNow - 3480) + "\",\"duration_seconds\":120,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"duration_seconds\":60,"), std::string::npos) << json;
    // Engine-start marks are listed among the incidents too.
    EXPECT_NE(json.find("\"kind\":\"engine_start\""), std::string::npos) << json;

    // Since the second hang ended: only the one under way.
    const std::string later = desk().incidents(apps(), 2, std::to_string(kNow - 3000)).body;
    EXPECT_NE(later.find("\"duration_seconds\":null"), std::string::npos) << later;
    EXPECT_EQ(later.find("\"duration_seconds\":120"), std::string::npos) << later;
    EXPECT_EQ(later.find("\"duration_seconds\":60,"), std::string::npos) << later;

    struct Case {
        std::int32_t id;
        std::optional<std::string> since;
        bool readable;
        int status;
        std::string says;
    };
    // App 4 is not among apps(), so it gives 404 even though the store is readable. A since that
    // parseSince refuses gives 400, and an unreadable store gives 503. Every error body is an
    // object with an error message.
    const std::vector<Case> cases = {
        {4, std::nullopt, true, 404, "no application 4"},
        {2, "yesterday", true, 400, "since must be"},
        {2, "", true, 400, "since must be"},
        {2, "9999999999999", true, 400, "since must be"},
        {2, "9223372036854775807", true, 400, "since must be"},
        {2, std::nullopt, false, 503, "cannot be read now"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = desk(c.readable).incidents(apps(), c.id, c.since);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_NE(answer.body.find("{\"error\":\""), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find(c.says), std::string::npos) << answer.body;
    }
}

}  // namespace
}  // namespace tolvar::web
