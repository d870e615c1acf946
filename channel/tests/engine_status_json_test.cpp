#include "channel/engine_status.h"

#include <gtest/gtest.h>

namespace tolvar::channel {
namespace {

using namespace std::chrono;

TEST(EngineStatus, ReadsBackWhatTheEngineWrites) {
    const auto now = time_point_cast<system_clock::duration>(floor<seconds>(system_clock::now()));
    EngineStatus state{EngineRunState::RestartPending, "TOLVARAPP0001", "web-01", "受注\"システム\"",
                       now - seconds(3), 2, 1, 1, 3, 1, 4, now};
    state.since = now - seconds(40);
    const std::string json = engineStatusJson(state, now);
    EXPECT_NE(json.find(R"(,"since":")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("state":"restart_pending","id":"TOLVARAPP0001","machine":"web-01",)"
                        R"("application":"受注\"システム\"","last_heartbeat":")"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("hangs":2,"recoveries":1,"restarts":1,"mails":3,"mail_failures":1,"webhook_failures":4,)"),
              std::string::npos)
        << json;
    EXPECT_EQ(parseEngineStatusJson(json), state);
}

TEST(EngineStatus, SilenceAcknowledgementAndTheNextWindowTravelWithTheStateAndOnlyThen) {
    const auto now = time_point_cast<system_clock::duration>(floor<seconds>(system_clock::now()));
    EngineStatus state{EngineRunState::Hung, "TOLVARAPP0001", "alpha", "受注", std::nullopt, 1, 0, 0, 0, 0, 0, now};
    const std::string plain = engineStatusJson(state, now);
    EXPECT_EQ(plain.find("silence"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("acknowledged"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("window"), std::string::npos) << plain;

    state.silencedUntil = now + minutes(30);
    state.silencedBy = "ops";
    state.silenceReason = "Apache の再起動";
    state.acknowledgedBy = "佐藤";
    state.nextWindow = "nightly";
    state.nextWindowStart = now + hours(20);
    state.nextWindowEnd = now + hours(22);
    const std::string json = engineStatusJson(state, now);
    EXPECT_NE(json.find(R"("silenced_by":"ops","silence_reason":"Apache の再起動","acknowledged_by":"佐藤")"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("next_window":"nightly","next_window_start":")"), std::string::npos) << json;
    EXPECT_EQ(parseEngineStatusJson(json), state);

    // Parts without their whole read as none, as they are written.
    for (const char* part : {R"({"state":"watching","silenced_by":"ops","silence_reason":"x"})",
                             R"({"state":"watching","next_window":"n","next_window_start":"2026-12-14T00:00:00Z"})",
                             R"({"state":"watching","next_window_end":"2026-12-14T00:00:00Z"})"}) {
        const auto parsed = parseEngineStatusJson(part);
        ASSERT_TRUE(parsed) << part;
        EXPECT_EQ(*parsed, EngineStatus{EngineRunState::Watching}) << part;
    }
}

TEST(EngineStatus, TheLastWillNamesTheEngine) {
    const EngineStatus state{EngineRunState::Watching, "TOLVARAPP0001", "beta", "受注", std::nullopt, 3};
    const std::string will = engineWillJson(state);
    EXPECT_EQ(will, R"({"state":"gone","id":"TOLVARAPP0001","machine":"beta","application":"受注"})");
    const auto parsed = parseEngineStatusJson(will);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->state, EngineRunState::Gone);
    EXPECT_EQ(parsed->application, "受注");
    EXPECT_EQ(parsed->machine, "beta");
}

TEST(EngineStatus, ReadsTheLastWillAndRefusesWhatIsNoState) {
    struct Case {
        const char* json;
        std::optional<EngineRunState> state;
    } cases[] = {
        {R"({"state":"gone"})", EngineRunState::Gone},
        {R"({"state":"watching","last_heartbeat":null,"newer":true})", EngineRunState::Watching},
        {R"({"state":"asleep"})", std::nullopt},
        {R"({"id":"TOLVARAPP0001"})", std::nullopt},
        {R"({"state":"watching","hangs":-1})", std::nullopt},
        {R"({"state":"watching","time":"yesterday"})", std::nullopt},
        {R"({"state":"watching","nested":{}})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseEngineStatusJson(c.json);
        EXPECT_EQ(parsed ? std::optional(parsed->state) : std::nullopt, c.state) << c.json;
    }
}

TEST(EngineStatus, EachStateHasOneStoredNameAndTheWordsEveryReaderShows) {
    struct Case {
        EngineRunState state;
        const char* name;
        const char* shown;
        const char* journal;
    } cases[] = {
        {EngineRunState::Waiting, "waiting", "応答待ち", "応答待ち"},
        {EngineRunState::Watching, "watching", "監視中", "監視中"},
        {EngineRunState::Hung, "hung", "応答なし", "ﾄﾙﾊﾞｰ"},
        {EngineRunState::RestartPending, "restart_pending", "再起動待ち", "再起動待ち"},
        {EngineRunState::Restarted, "restarted", "再起動後の応答待ち", "再起動後の応答待ち"},
        {EngineRunState::Stopped, "stopped", "停止中", "停止中"},
        {EngineRunState::Gone, "gone", "異常終了", "異常終了"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(runStateName(c.state), c.name);
        EXPECT_STREQ(runStateText(c.state), c.shown) << c.name;
        EXPECT_STREQ(runStateJournalText(c.state), c.journal) << c.name;
        EXPECT_EQ(runStateNamed(c.name), c.state);
    }
}

}  // namespace
}  // namespace tolvar::channel
