// The table of the watched servers' applications made from the engines'
// state messages.
#include <gtest/gtest.h>

#include "channel/mqtt/remote_servers.h"
#include "console/core/remote_applications.h"

namespace tolvar::console {
namespace {

using channel::BrokerLink;
using channel::BrokerLinkState;
using channel::EngineRunState;

// Builds broker settings for one watched machine, positionally. The topics these tests accept
// start with the fifth value and then the sixth (the machine), so the machine given here decides
// which topics apply() takes for that server.
settings::Broker server(std::string machine, std::string url = "mqtt://127.0.0.1:1883") {
    return {std::move(url), "", "", "", "tolvar", std::move(machine)};
}

// Builds a retained message (third field true) carrying a state JSON stamped with the current
// time. The default name lets the later "gone" checks see that the application name survives a
// will that carries none.
channel::BrokerMessage stateMessage(const std::string& topic, EngineRunState state, const std::string& name = "受注") {
    channel::EngineStatus engine;
    engine.state = state;
    engine.application = name;
    return {topic, channel::engineStatusJson(engine, std::chrono::system_clock::now()), true};
}

// Connected link with an empty detail. setLink compares whole links, so setting this twice reports
// no change the second time.
const BrokerLink kConnected{BrokerLinkState::Connected, ""};

TEST(RemoteApplicationsTable, KeepsEachMachinesStatesSortedAndLeavesOtherTopicsAlone) {
    // Servers are given as web-02 then web-01, so index 0 is web-02. The row order checked below
    // proves rows are sorted by machine and id, not by server index.
    RemoteApplications table({server("web-02"), server("web-01")});
    EXPECT_TRUE(table.setLink(0, kConnected));
    // setLink returns whether the stored link changed; the identical link gives false.
    EXPECT_FALSE(table.setLink(0, kConnected)) << "no change";
    EXPECT_TRUE(table.setLink(1, kConnected));
    // Before any state arrives each server still gets one placeholder row with an empty id. These
    // placeholders disappear once that server reports applications: two rows become three below,
    // not five.
    ASSERT_EQ(table.rows().size(), 2u) << "a server that told nothing yet has a row of its own";
    EXPECT_EQ(table.rows()[0].notifyId, "");

    // apply(server, message) returns true only when the row table changed.
    EXPECT_TRUE(table.apply(0, stateMessage("tolvar/web-02/TOLVARAPP0002/state", EngineRunState::Watching)));
    EXPECT_TRUE(table.apply(0, stateMessage("tolvar/web-02/TOLVARAPP0001/state", EngineRunState::Hung)));
    EXPECT_TRUE(table.apply(1, stateMessage("tolvar/web-01/TOLVARAPP0003/state", EngineRunState::Stopped)));
    // Each topic is refused for server 0: a machine other than web-02, a last segment other than
    // state, an extra level, an empty id, and a different first segment.
    for (const char* foreign : {"tolvar/web-01/TOLVARAPP0009/state", "tolvar/web-02/TOLVARAPP0001/notice",
                                "tolvar/web-02/a/b/state", "tolvar/web-02//state", "other/web-02/TOLVARAPP0001/state"})
        EXPECT_FALSE(table.apply(0, stateMessage(foreign, EngineRunState::Watching))) << foreign;
    // A payload that is not JSON is refused and leaves the existing row untouched.
    EXPECT_FALSE(table.apply(0, {"tolvar/web-02/TOLVARAPP0001/state", "{not json", true}));
    // A server index past the two configured ones is refused with false rather than an exception.
    EXPECT_FALSE(table.apply(5, stateMessage("tolvar/web-02/TOLVARAPP0001/state", EngineRunState::Watching)));

    const auto rows = table.rows();
    ASSERT_EQ(rows.size(), 3u);
    const std::pair<const char*, const char*> order[] = {
        {"web-01", "TOLVARAPP0003"}, {"web-02", "TOLVARAPP0001"}, {"web-02", "TOLVARAPP0002"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].machine, order[i].first);
        EXPECT_EQ(rows[i].notifyId, order[i].second);
        EXPECT_TRUE(rows[i].known);
    }
    // The row keeps the constructor index of its server: web-01 was given second, so 1.
    EXPECT_EQ(rows[0].server, 1u);
    EXPECT_EQ(rows[0].state->state, EngineRunState::Stopped);
    EXPECT_EQ(rows[1].state->state, EngineRunState::Hung);

    // The last will says gone and nothing else: the name stays.
    EXPECT_TRUE(table.apply(0, {"tolvar/web-02/TOLVARAPP0001/state", R"({"state":"gone"})", true}));
    EXPECT_EQ(table.rows()[1].state->state, EngineRunState::Gone);
    EXPECT_EQ(table.rows()[1].state->application, "受注");
    // A retained state cleared on the broker takes its row away.
    EXPECT_TRUE(table.apply(0, {"tolvar/web-02/TOLVARAPP0001/state", "", true}));
    EXPECT_EQ(table.rows().size(), 2u);
}

// Killed long after its last state, an engine is gone from when its will
// came; the will seen again (a reconnect) or the row kept across the
// console's restart keep that time.
TEST(RemoteApplicationsTable, AGoneEngineIsDatedFromWhenItsWillWasSeen) {
    using namespace std::chrono_literals;
    // Times are floored to whole seconds because these values pass through the JSON text and are
    // then compared for equality.
    const auto said = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - 1h;
    // The will arrives 14 minutes after the last state, and is seen again 6 minutes after that.
    const auto willSeen = said + 14min, seenAgain = said + 20min;
    channel::EngineStatus watching;
    watching.state = EngineRunState::Watching;
    watching.application = "受注";
    // since lies 3 hours before the state, so a since wrongly carried over into the gone state
    // would show up in the checks below.
    watching.since = said - 3h;
    const std::string topic = "tolvar/web-02/TOLVARAPP0001/state";
    const std::string will = R"({"state":"gone","id":"TOLVARAPP0001"})";
    RemoteApplications table({server("web-02")});
    // The last argument is the time the message is taken as received.
    ASSERT_TRUE(table.apply(0, {topic, channel::engineStatusJson(watching, said), true}, said));
    // The will carries no time of its own, so the table stamps both time and since with the
    // receive time, willSeen.
    ASSERT_TRUE(table.apply(0, {topic, will, true}, willSeen));
    EXPECT_EQ(table.rows()[0].state->time, willSeen);
    EXPECT_EQ(table.rows()[0].state->since, willSeen) << "not the since of the state before";
    // An identical will is no change: false, and the time stays at willSeen rather than moving to
    // seenAgain.
    EXPECT_FALSE(table.apply(0, {topic, will, true}, seenAgain)) << "nothing new";
    EXPECT_EQ(table.rows()[0].state->time, willSeen);

    RemoteApplications next({server("web-02")});
    // goneStates() yields topic/JSON pairs for the gone rows. Replayed into a fresh table, they
    // keep their stored time even though they are applied at seenAgain.
    for (const auto& [kept, json] : table.goneStates()) next.apply(0, {kept, json, true}, seenAgain);
    // A will arriving after the restart still does not restamp a row that is already gone.
    next.apply(0, {topic, will, true}, seenAgain + 1min);
    EXPECT_EQ(next.rows()[0].state->time, willSeen);
    EXPECT_EQ(next.rows()[0].state->since, willSeen);
    EXPECT_EQ(next.rows()[0].state->application, "受注");
}

TEST(RemoteApplicationsTable, AServerWhoseBrokerIsAwayShowsItsRowsAsUnknown) {
    RemoteApplications table({server("web-01"), server("web-02")});
    table.setLink(0, kConnected);
    table.setLink(1, kConnected);
    table.apply(0, stateMessage("tolvar/web-01/TOLVARAPP0001/state", EngineRunState::Watching));
    table.apply(1, stateMessage("tolvar/web-02/TOLVARAPP0001/state", EngineRunState::Watching));
    const BrokerLink lost{BrokerLinkState::Lost, "The connection was lost."};
    // Losing server 1's link is a change, so true.
    EXPECT_TRUE(table.setLink(1, lost));
    const auto rows = table.rows();
    // Only the rows of the server whose link is away become unknown.
    EXPECT_TRUE(rows[0].known);
    EXPECT_FALSE(rows[1].known);
    EXPECT_EQ(rows[1].link, lost);
    EXPECT_EQ(rows[1].state->state, EngineRunState::Watching) << "the last state is kept for when it is back";
    // Unknown rows read as the unknown text plus a reason taken from the link state, here the lost
    // link.
    EXPECT_EQ(remoteStateText(rows[1]), "不明 (切断)");
    EXPECT_EQ(brokerLinkText(lost), "MQTT ﾌﾞﾛｰｶに接続できません。再接続します: The connection was lost.");
    // Reconnecting marks the kept row known again, and it reads as its stored state.
    table.setLink(1, kConnected);
    EXPECT_TRUE(table.rows()[1].known);
    EXPECT_EQ(remoteStateText(table.rows()[1]), "監視中");
}

TEST(RemoteApplicationsTable, StatesReadInTheConsolesWords) {
    struct Case {
        std::optional<EngineRunState> state;
        BrokerLinkState link;
        const char* text;
    } cases[] = {
        {EngineRunState::Waiting, BrokerLinkState::Connected, "応答待ち"},
        {EngineRunState::Hung, BrokerLinkState::Connected, "応答なし"},
        {EngineRunState::RestartPending, BrokerLinkState::Connected, "再起動待ち"},
        {EngineRunState::Restarted, BrokerLinkState::Connected, "再起動後の応答待ち"},
        {EngineRunState::Stopped, BrokerLinkState::Connected, "停止中"},
        {EngineRunState::Gone, BrokerLinkState::Connected, "異常終了"},
        {std::nullopt, BrokerLinkState::Connected, "ｱﾌﾟﾘｹｰｼｮﾝなし"},
        {std::nullopt, BrokerLinkState::Connecting, "不明 (接続中)"},
        {EngineRunState::Hung, BrokerLinkState::RefusedLogin, "不明 (ﾛｸﾞｲﾝ拒否)"},
        {std::nullopt, BrokerLinkState::CertificateNotVerified, "不明 (証明書ｴﾗｰ)"},
    };
    // Each case builds a bare row with known true only when connected. The Hung case under a
    // refused login shows the link reason wins over a stored state.
    for (const Case& c : cases) {
        RemoteApplication row;
        if (c.state) {
            row.state.emplace();
            row.state->state = *c.state;
        }
        row.link.state = c.link;
        row.known = c.link == BrokerLinkState::Connected;
        EXPECT_EQ(remoteStateText(row), c.text);
    }
    // setProblem makes a server unknown with a settings-error reason even though its link is
    // connected.
    RemoteApplications unusable({server("web-01")});
    unusable.setLink(0, kConnected);
    unusable.setProblem(0, "ﾊﾟｽﾜｰﾄﾞﾌｧｲﾙ「/x」を使えません: No such file or directory");
    EXPECT_FALSE(unusable.rows()[0].known);
    EXPECT_EQ(remoteStateText(unusable.rows()[0]), "不明 (設定ｴﾗｰ)");
    // brokerLinkText puts a fixed sentence for the link state, then a colon, then the broker's
    // detail.
    EXPECT_EQ(brokerLinkText({BrokerLinkState::RefusedLogin, "Connection Refused: not authorised."}),
              "MQTT ﾌﾞﾛｰｶがﾛｸﾞｲﾝを拒否しました: Connection Refused: not authorised.");
}

}  // namespace
}  // namespace tolvar::console
