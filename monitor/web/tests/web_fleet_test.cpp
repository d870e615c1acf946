// The fleet on the status page: the other machines' rows made from their
// engines' state messages, their notices, "since" in words, the 24-hour bar,
// the page grouped by machine, and the journal lines the page shows.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "channel/mqtt/notice_json.h"
#include "monitor/web/remote_fleet.h"
#include "monitor/web/status_page.h"

namespace tolvar::web {
namespace {

using channel::BrokerLink;
using channel::BrokerLinkState;
using channel::EngineRunState;
using std::chrono::seconds;
using std::chrono::system_clock;

// A fixed Unix second that every time in these tests is measured from, so results never depend on
// the real clock.
constexpr std::int64_t kNow = 1765700000;

// Every entry shares the same loopback broker and the root "tolvar" that the topics below start
// with; only the machine name differs, and that name is what the fleet matches a topic's second
// level against.
settings::Broker server(std::string machine) { return {"mqtt://127.0.0.1:1883", "", "", "", "tolvar", std::move(machine)}; }

// Builds a retained state message whose payload is the engine's status JSON stamped as said at
// `said`. The heartbeat is set `heartbeat` seconds after that, so passing 1 changes only the
// heartbeat and leaves the state as it was.
channel::BrokerMessage stateMessage(const std::string& topic, EngineRunState state, std::int64_t said,
                                    const std::string& name = "受注", int heartbeat = 0) {
    channel::EngineStatus engine;
    engine.state = state;
    engine.application = name;
    engine.lastHeartbeat = system_clock::time_point(seconds(said + heartbeat));
    // The third field marks the message retained, as a broker would replay a state message.
    return {topic, channel::engineStatusJson(engine, system_clock::time_point(seconds(said))), true};
}

TEST(RemoteFleetTest, KeepsEachMachinesRowsWithSinceAndTheVersionThatChangedThem) {
    // This machine and a second entry of web-02 are left out.
    RemoteFleet fleet({server("web-02"), server("web-01"), server("web-03"), server("web-02")}, "web-01");
    // The constructor drops this machine, web-01, and the second web-02, leaving web-02 and
    // web-03.
    ASSERT_EQ(fleet.servers().size(), 2u);
    const std::string a = "tolvar/web-02/TOLVARAPP0001/state", b = "tolvar/web-03/TOLVARAPP0001/state";
    struct Step {
        channel::BrokerMessage message;
        bool changed;
    };
    // Each of these must leave the fleet unchanged: this machine's own topic, an unlisted machine,
    // a notice topic whose payload is no notice, an extra topic level, an empty application id,
    // and a payload that is not JSON.
    const std::vector<Step> ignored = {
        {{"tolvar/web-01/TOLVARAPP0001/state", stateMessage("", EngineRunState::Hung, kNow).payload, true}, false},
        {{"tolvar/web-09/TOLVARAPP0001/state", stateMessage("", EngineRunState::Hung, kNow).payload, true}, false},
        {{"tolvar/web-02/TOLVARAPP0001/notice", "{\"kind\":\"plain\"}", false}, false},
        {{"tolvar/web-02/x/TOLVARAPP0001/state", stateMessage("", EngineRunState::Hung, kNow).payload, true}, false},
        {{"tolvar/web-02//state", stateMessage("", EngineRunState::Hung, kNow).payload, true}, false},
        {{a, "not json", true}, false},
    };
    // `apply` returns whether the snapshot changed, so every one of these must return false.
    for (const Step& step : ignored) EXPECT_EQ(fleet.apply(step.message, kNow), step.changed) << step.message.topic;
    EXPECT_TRUE(fleet.snapshot().apps.empty());

    ASSERT_TRUE(fleet.apply(stateMessage(a, EngineRunState::Watching, kNow - 600), kNow));
    ASSERT_TRUE(fleet.apply(stateMessage(b, EngineRunState::Watching, kNow - 60, "出荷"), kNow));
    const FleetSnapshot first = fleet.snapshot();
    ASSERT_EQ(first.apps.size(), 2u);
    // Rows come out in machine order, so web-02's row is first.
    EXPECT_EQ(first.apps[0]->machine, "web-02");
    // A new row's since is the time its state was said, not the time it arrived.
    EXPECT_EQ(first.apps[0]->since, kNow - 600);
    // Adding a row moves `layout` to the current version; an open page compares `layout` to know
    // when rows came or went.
    EXPECT_EQ(first.layout, first.version) << "a new row";

    // The same state again: nothing; a new heartbeat: a change, the same since.
    EXPECT_FALSE(fleet.apply(stateMessage(a, EngineRunState::Watching, kNow - 600), kNow));
    // Only the heartbeat differs, which counts as a change. The state is still Watching, so since
    // stays at kNow - 600 even though this message was said at kNow - 300.
    EXPECT_TRUE(fleet.apply(stateMessage(a, EngineRunState::Watching, kNow - 300, "受注", 1), kNow));
    const FleetSnapshot beat = fleet.snapshot();
    EXPECT_EQ(beat.apps[0]->since, kNow - 600);
    // The changed row carries the version at which it last changed.
    EXPECT_EQ(beat.apps[0]->changed, beat.version);
    EXPECT_EQ(beat.layout, first.layout) << "no row came or went";
    // The other row's pointer is compared, so a row that did not change must be the same shared
    // object in both snapshots.
    EXPECT_EQ(beat.apps[1], first.apps[1]) << "an unchanged row is shared";

    // A hang begins when it is said; the will keeps the names.
    EXPECT_TRUE(fleet.apply(stateMessage(a, EngineRunState::Hung, kNow - 120), kNow));
    // A change of state moves since to the new message's said time.
    EXPECT_EQ(fleet.snapshot().apps[0]->since, kNow - 120);
    // A will carries only a state. The row keeps the application name it had, and with no time in
    // the payload its since becomes the arrival time, kNow.
    EXPECT_TRUE(fleet.apply({a, "{\"state\":\"gone\"}", true}, kNow));
    const auto gone = fleet.snapshot().apps[0];
    EXPECT_EQ(gone->engine.state, EngineRunState::Gone);
    EXPECT_EQ(gone->engine.application, "受注");
    EXPECT_EQ(gone->since, kNow) << "a will without a time is as of its coming";

    // A cleared retained state removes the row.
    const std::uint64_t before = fleet.version();
    // An empty retained payload removes the row. A second one finds nothing to remove and returns
    // false.
    EXPECT_TRUE(fleet.apply({a, "", true}, kNow));
    EXPECT_FALSE(fleet.apply({a, "", true}, kNow));
    const FleetSnapshot removed = fleet.snapshot();
    EXPECT_EQ(removed.apps.size(), 1u);
    // Removing a row bumps `layout` past the version held before.
    EXPECT_GT(removed.layout, before);
}

// Anyone who may publish on a machine's topics used to make every page
// carry what they sent: a 20 MB state, or thousands of large ones. What is
// kept, and so what a page carries, now has a bound.
TEST(RemoteFleetTest, KeepsAHostilePublishersStatesWithinTheBounds) {
    // Twelve listed machines, web-10 through web-21, none of them this machine.
    std::vector<settings::Broker> servers;
    for (int i = 0; i < 12; ++i) servers.push_back(server("web-" + std::to_string(10 + i)));
    RemoteFleet fleet(servers, "web-01");
    // Topic for machine web-(10+machine) and application TOLVARAPP(1000+id), so every pair of
    // arguments gets its own row.
    auto topic = [](int machine, int id) {
        return "tolvar/web-" + std::to_string(10 + machine) + "/TOLVARAPP" + std::to_string(1000 + id) + "/state";
    };
    // The long strings go in as the application name, which makes each payload about that size: 20
    // MiB and 1 MiB.
    const std::string huge(20 * 1024 * 1024, 'x'), large(1024 * 1024, 'x');
    EXPECT_FALSE(fleet.apply(stateMessage(topic(0, 0), EngineRunState::Hung, kNow, huge), kNow));
    for (int id = 1; id <= 50; ++id) EXPECT_FALSE(fleet.apply(stateMessage(topic(0, id), EngineRunState::Hung, kNow, large), kNow));
    EXPECT_TRUE(fleet.snapshot().apps.empty());
    // Each refusal is counted: 1 huge and 50 large gives 51.
    EXPECT_EQ(fleet.refused(), 51u);

    // The largest state kept, on as many rows as will take it.
    const std::string most(kRemoteStateLimit - 400, 'x');
    // Each payload is the name, 400 bytes under the per-state limit, plus the rest of the JSON,
    // and the test counts on that rest fitting. The return value is ignored because the later rows
    // are refused once the total is reached.
    for (int id = 0; id < 400; ++id) fleet.apply(stateMessage(topic(1, id), EngineRunState::Hung, kNow, most), kNow);
    std::size_t kept = 0;
    // The kept bytes are summed from each row's `payloadBytes`, the figure the total bound is
    // checked against.
    for (const auto& app : fleet.snapshot().apps) kept += app->payloadBytes;
    EXPECT_LE(kept, kRemoteStateBytesInAll);
    // Rows are taken while they fit, so what is kept ends less than one state's limit short of the
    // total.
    EXPECT_GT(kept, kRemoteStateBytesInAll - kRemoteStateLimit);
    // A row that grows beyond the bytes left is refused; one cleared frees its part.
    const std::string row0 = topic(1, 0);
    // A row on a third machine would go over the bytes left, so it is refused.
    EXPECT_FALSE(fleet.apply(stateMessage(topic(2, 0), EngineRunState::Hung, kNow, most), kNow));
    EXPECT_TRUE(fleet.apply({row0, "", true}, kNow));
    // Clearing row0 gave back its bytes, so the same row that was refused now fits.
    EXPECT_TRUE(fleet.apply(stateMessage(topic(2, 0), EngineRunState::Hung, kNow, most), kNow));

    PageView view;
    view.machine = "web-01";
    view.now = kNow;
    view.fleet = std::make_shared<const FleetSnapshot>(fleet.snapshot());
    // The rendered page is bounded by what the fleet kept, here under twice the total bound.
    EXPECT_LT(renderStatusPage({}, view).size(), 2 * kRemoteStateBytesInAll);

    // Rows: so many of one machine, so many in all, whatever their size.
    RemoteFleet many(servers, "web-01");
    // Each of the 12 machines tries 10 rows more than its per-machine limit allows.
    for (int machine = 0; machine < 12; ++machine)
        for (int id = 0; id < static_cast<int>(kRemoteRowsPerMachine) + 10; ++id)
            many.apply(stateMessage(topic(machine, id), EngineRunState::Watching, kNow), kNow);
    const FleetSnapshot rows = many.snapshot();
    // The total cap is reached exactly, and no machine goes over its own cap.
    EXPECT_EQ(rows.apps.size(), kRemoteRowsInAll);
    std::map<std::string, std::size_t> perMachine;
    for (const auto& app : rows.apps) ++perMachine[app->machine];
    for (const auto& [machine, count] : perMachine) EXPECT_LE(count, kRemoteRowsPerMachine) << machine;
    // A row kept still changes.
    EXPECT_TRUE(many.apply(stateMessage(topic(0, 0), EngineRunState::Hung, kNow), kNow));
}

TEST(RemoteFleetTest, AMachineWhoseBrokerIsAwayShowsItsRowsAsUnknown) {
    // One hung row on web-02, checked below against each state of its broker link.
    RemoteFleet fleet({server("web-02")}, "web-01");
    fleet.apply(stateMessage("tolvar/web-02/TOLVARAPP0001/state", EngineRunState::Hung, kNow), kNow);
    // Each case is a machine name, its link state with a detail, and a configuration error. The
    // page's words for the row follow from these three.
    const std::vector<std::pair<RemoteMachine, std::string>> cases = {
        {{"web-02", {BrokerLinkState::Connected, ""}, ""}, "応答なし"},
        {{"web-02", {BrokerLinkState::Connecting, ""}, ""}, "不明 (接続中)"},
        {{"web-02", {BrokerLinkState::Lost, "refused"}, ""}, "不明 (切断)"},
        {{"web-02", {BrokerLinkState::RefusedLogin, "bad"}, ""}, "不明 (ﾛｸﾞｲﾝ拒否)"},
        {{"web-02", {BrokerLinkState::CertificateNotVerified, ""}, ""}, "不明 (証明書ｴﾗｰ)"},
        {{"web-02", {BrokerLinkState::Connected, ""}, "no password file"}, "不明 (設定ｴﾗｰ)"},
    };
    // `at` throws if the row was not kept, so a missing row fails the test here.
    const auto app = fleet.snapshot().apps.at(0);
    for (const auto& [machine, text] : cases) {
        // `remoteRow` joins the kept row with the machine's current link to produce what the page
        // shows.
        const RowView row = remoteRow(*app, machine);
        EXPECT_EQ(row.stateText, text);
        // A state that may be old is not called down.
        EXPECT_EQ(row.down, machine.known()) << text;
        // The CSS state is "hung" only when the machine is known; otherwise it is "unknown".
        EXPECT_EQ(row.state, machine.known() ? "hung" : "unknown") << text;
    }
    const std::uint64_t before = fleet.snapshot().layout;
    // `setLink` returns true only when the link changed, so setting the same link again returns
    // false.
    EXPECT_TRUE(fleet.setLink(0, {BrokerLinkState::Connected, ""}));
    EXPECT_FALSE(fleet.setLink(0, {BrokerLinkState::Connected, ""}));
    // A link change bumps `layout`, so an open page draws that machine's group again.
    EXPECT_GT(fleet.snapshot().layout, before) << "the page draws the machine again";
}

channel::BrokerMessage noticeMessage(const std::string& machine, const std::string& id, const channel::BrokerNotice& notice,
                                     bool retained = false) {
    // Notice topic for the machine and id. Notices are not retained unless asked, and the fleet
    // ignores retained ones.
    return {"tolvar/" + machine + "/" + id + "/notice", channel::noticeJson(notice), retained};
}

// An engine's notices are kept as its machine's last lines, in the journal's
// form; what no engine wrote so is left out; only a user who logged in sees
// them, each line naming its machine and application.
TEST(RemoteFleetTest, KeepsTheEnginesNoticesOfEachMachineBoundedAndShowsThemToAUserOnly) {
    RemoteFleet fleet({server("web-02"), server("web-03")}, "web-01");
    // Gives TOLVARAPP0007 on web-02 a state and the name "在庫", which its notice lines later show.
    fleet.apply(stateMessage("tolvar/web-02/TOLVARAPP0007/state", EngineRunState::Hung, kNow, "在庫"), kNow);
    const std::string time = "2026/12/13 10:00:00";
    const channel::BrokerNotice hang{3, time, "TOLVARAPP0007", "ﾄﾙﾊﾞｰを検出しました。<ops@example.com>"};
    const std::vector<std::pair<channel::BrokerMessage, std::string>> ignored = {
        {noticeMessage("web-02", "TOLVARAPP0007", hang, true), "retained: replayed at each connect"},
        {noticeMessage("web-02", "TOLVARAPP0008", hang), "another application's identifier"},
        {noticeMessage("web-02", "TOLVARAPP0007", {std::nullopt, "now", "TOLVARAPP0007", "x"}), "no journal time"},
        {noticeMessage("web-02", "TOLVARAPP0007", {std::nullopt, time, "TOLVARAPP0007", "MQTT ﾌﾞﾛｰｶに接続しました"}),
         "the link's comings and goings"},
        {noticeMessage("web-09", "TOLVARAPP0007", hang), "a machine not listed"},
        {noticeMessage("web-01", "TOLVARAPP0007", hang), "this machine"},
        {{"tolvar/web-02/TOLVARAPP0007/notice", "{\"kind\":\"plain\"}", false}, "not a notice"},
        {noticeMessage("web-02", "TOLVARAPP0007", {std::nullopt, time, "TOLVARAPP0007", std::string(kRemoteNoticeLimit, 'x')}),
         "longer than any datagram"},
    };
    // Each reason is printed with the failing expectation, and none of these may change the fleet.
    for (const auto& [message, why] : ignored) EXPECT_FALSE(fleet.apply(message, kNow)) << why;
    EXPECT_TRUE(fleet.snapshot().notices.empty());

    // Remembered to show that notices alone do not change `layout`.
    const std::uint64_t layout = fleet.snapshot().layout;
    ASSERT_TRUE(fleet.apply(noticeMessage("web-02", "TOLVARAPP0007", hang), kNow));
    // web-03 has no state row for TOLVARAPP0001, yet its notice is still kept.
    ASSERT_TRUE(fleet.apply(noticeMessage("web-03", "TOLVARAPP0001", {std::nullopt, time, "TOLVARAPP0001", "応答が戻りました。"}),
                            kNow));
    const FleetSnapshot snapshot = fleet.snapshot();
    EXPECT_EQ(snapshot.layout, layout) << "no row came or went: an open page need not load again";
    ASSERT_EQ(snapshot.notices.size(), 2u);
    // The kept notice holds the machine, the id and a journal line: its time, the error flag set
    // for this notice, and the message.
    EXPECT_EQ(*snapshot.notices.at("web-02"),
              (std::vector<RemoteNotice>{{"web-02", "TOLVARAPP0007", {time, true, hang.c}}}));

    channel::EngineStatus watching;
    watching.state = EngineRunState::Watching;
    const std::vector<AppStatus> apps = {{"TOLVARAPP0001", "受注システム", watching}};
    PageView view;
    view.machine = "web-01";
    view.fleet = std::make_shared<const FleetSnapshot>(snapshot);
    // With no user set, the page carries none of the notice lines.
    const std::string anonymous = renderStatusPage(apps, view);
    EXPECT_EQ(anonymous.find("ﾄﾙﾊﾞｰを検出しました"), std::string::npos) << anonymous;
    EXPECT_EQ(anonymous.find("応答が戻りました"), std::string::npos) << anonymous;
    view.user = "alice";
    const std::string page = renderStatusPage(apps, view);
    // The line is marked as an error. The app cell joins the id with the name from web-02's state,
    // and the message's angle brackets are escaped.
    EXPECT_NE(page.find("<li class=\"error\"><span class=\"machine\">[web-02]</span> <span class=\"time\">" + time +
                        "</span> <span class=\"app\">TOLVARAPP0007 在庫</span> ﾄﾙﾊﾞｰを検出しました。&lt;ops@example.com&gt;</li>"),
              std::string::npos)
        << page;
    // No state came for this id, so the app cell shows the id alone, and the line has no error
    // class.
    EXPECT_NE(page.find("<li><span class=\"machine\">[web-03]</span> <span class=\"time\">" + time +
                        "</span> <span class=\"app\">TOLVARAPP0001</span> 応答が戻りました。</li>"),
              std::string::npos)
        << "no name before its state came: " << page;

    // Each machine keeps its newest, whatever the others send.
    for (std::size_t i = 0; i < kRemoteNoticesKept + 5; ++i)
        fleet.apply(noticeMessage("web-02", "TOLVARAPP0007", {std::nullopt, time, "TOLVARAPP0007", std::to_string(i)}), kNow);
    // web-02 now has its first notice plus kRemoteNoticesKept + 5 more. Only the newest
    // kRemoteNoticesKept stay, dropping the first notice and the messages "0" to "4".
    const FleetSnapshot full = fleet.snapshot();
    const auto& kept = *full.notices.at("web-02");
    ASSERT_EQ(kept.size(), kRemoteNoticesKept);
    EXPECT_EQ(kept.front().line.message, "5");
    EXPECT_EQ(kept.back().line.message, std::to_string(kRemoteNoticesKept + 4));
    // web-03's list did not change, so both snapshots share the same pointer.
    EXPECT_EQ(full.notices.at("web-03"), snapshot.notices.at("web-03")) << "an unchanged machine's lines are shared";
}

TEST(WebPageWords, SinceInWordsAndTheBarOfTheDay) {
    const std::vector<std::pair<std::int64_t, std::string>> since = {
        {0, "たった今から"}, {59, "たった今から"}, {60, "1 分前から"}, {12 * 60 + 59, "12 分前から"},
        {3599, "59 分前から"}, {3600, "1 時間前から"}, {3 * 3600 + 1800, "3 時間前から"}, {86399, "23 時間前から"},
        {86400, "1 日前から"}, {2 * 86400 + 3600, "2 日前から"}, {-30, "たった今から"}};
    // Whole minutes under an hour, whole hours under a day, then whole days, all rounded down.
    // Under 60 s, or a time in the future (-30), reads as just now; for example 12*60+59 gives 12
    // minutes.
    for (const auto& [ago, words] : since) EXPECT_EQ(sinceWords(kNow - ago, kNow), words) << ago;

    // 86400 / 48 gives 1800 seconds for each segment.
    const std::int64_t part = 86400 / kBarSegments;  // 30 minutes
    const std::string up(kBarSegments, '1');
    // A bar that is up in every segment except the listed ones, which are down.
    auto with = [&](std::initializer_list<int> down) {
        std::string bar = up;
        for (int i : down) bar[static_cast<std::size_t>(i)] = '0';
        return bar;
    };
    using Hangs = std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>;
    // The bar covers the day ending at kNow, starting here.
    const std::int64_t from = kNow - 86400;
    // Hangs wholly before the day leave the bar up. One crossing the day's start marks segment 0.
    // One inside a segment marks only that one, one across a boundary marks both sides, and an
    // open hang marks the last segment.
    const std::vector<std::pair<Hangs, std::string>> bars = {
        {{}, up},
        {{{from - 7200, from - 3600}}, up},                          // before the day
        {{{from - 60, from + 60}}, with({0})},                        // into it
        {{{from + 10 * part + 1, from + 10 * part + 61}}, with({10})},  // inside one part
        {{{from + 10 * part - 30, from + 10 * part + 30}}, with({9, 10})},
        {{{kNow - 90, std::nullopt}}, with({47})},                    // lasting
        {{{from + part, from + part + 1}, {kNow - 10, kNow - 5}}, with({1, 47})},
    };
    // Watching is passed as starting two hours before the day, so every segment counts as watched
    // and none shows as unknown.
    for (const auto& [hangs, bar] : bars) EXPECT_EQ(hangBar(hangs, from - 7200, kNow), bar);
}

TEST(WebPageFleet, GroupsByMachineThisOneFirstAndMarksWhatIsDown) {
    channel::EngineStatus hung;
    hung.state = EngineRunState::Hung;
    const std::vector<AppStatus> apps = {{"TOLVARAPP0001", "受注システム", hung}};
    // Servers are given out of name order; the `setLink` indices below follow this order, so 0 is
    // web-03 and 1 is web-02.
    RemoteFleet fleet({server("web-03"), server("web-02")}, "web-01");
    fleet.apply(stateMessage("tolvar/web-02/TOLVARAPP0007/state", EngineRunState::Hung, kNow - 750, "在庫"), kNow);
    fleet.apply(stateMessage("tolvar/web-02/TOLVARAPP0008/state", EngineRunState::Watching, kNow - 10, "<出荷>"), kNow);
    fleet.setLink(1, {BrokerLinkState::Connected, ""});
    fleet.setLink(0, {BrokerLinkState::Lost, "connect 10.0.0.3:1883 refused"});
    PageView view;
    view.machine = "web-01";
    view.now = kNow;
    // This machine's history: since three hours ago, 87.5% uptime, and a bar whose last segment is
    // down.
    view.history["TOLVARAPP0001"] = {kNow - 3 * 3600, 0.875, std::string(kBarSegments - 1, '1') + "0"};
    view.fleet = std::make_shared<const FleetSnapshot>(fleet.snapshot());
    const std::string page = renderStatusPage(apps, view);

    const auto here = page.find("data-machine=\"web-01\""), two = page.find("data-machine=\"web-02\""),
               three = page.find("data-machine=\"web-03\"");
    // This machine comes first, then the others in name order, whatever order the constructor was
    // given.
    ASSERT_TRUE(here < two && two < three && three != std::string::npos) << page;
    // A hung local row gets the "down" class, and the bar's label counts its down segments out of
    // 48.
    EXPECT_NE(page.find("<tr id=\"app-TOLVARAPP0001\" class=\"state-hung down\"><td class=\"mark\" aria-hidden=\"true\">✖</td>"
                        "<td class=\"state\">応答なし</td><td class=\"name\">受注システム</td><td class=\"id\">TOLVARAPP0001</td>"
                        "<td class=\"since\" data-since=\"" + std::to_string(kNow - 3 * 3600) + "\">3 時間前から</td>"
                        "<td class=\"bar\"><span class=\"bar\" role=\"img\" aria-label=\"24 時間のうち応答なしの区間 1/48\">"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<td class=\"uptime\">87.5%</td>"), std::string::npos);
    // A remote row's element id is prefixed with its machine; 750 seconds reads as 12 minutes.
    EXPECT_NE(page.find("<tr id=\"app-web-02/TOLVARAPP0007\" class=\"state-hung down\"><td class=\"mark\" aria-hidden=\"true\">✖</td>"
                        "<td class=\"state\">応答なし</td><td class=\"name\">在庫</td><td class=\"id\">TOLVARAPP0007</td>"
                        "<td class=\"since\" data-since=\"" + std::to_string(kNow - 750) + "\">12 分前から</td><td class=\"heartbeat\">"),
              std::string::npos)
        << page;
    // A remote application name is HTML-escaped.
    EXPECT_NE(page.find("<td class=\"name\">&lt;出荷&gt;</td>"), std::string::npos);
    // Each machine says how many are down; web-03 has told nothing and its broker is away.
    EXPECT_NE(page.find("<span class=\"machine-name\">web-02</span> <span class=\"count\">2 件</span> "
                        "<span class=\"down-count\">✖ <span class=\"n\">1</span> 件 応答なし</span>"),
              std::string::npos)
        << page;
    // Only web-03's part of the page is searched, so the broker and empty messages must come from
    // its group.
    const std::string web03 = page.substr(three);
    EXPECT_NE(web03.find("ﾌﾞﾛｰｶに接続できません。"), std::string::npos) << web03;
    EXPECT_NE(web03.find("まだ何も届いていません。"), std::string::npos) << web03;
    EXPECT_NE(page.find("その\uFF8F\uFF7C\uFF9Dの tolvar-web にあります"), std::string::npos);
    // The broker's address is for a user who logged in.
    EXPECT_EQ(page.find("10.0.0.3"), std::string::npos);
    view.user = "alice";
    // The link's error detail is shown only to a user who logged in.
    EXPECT_NE(renderStatusPage(apps, view).find("10.0.0.3"), std::string::npos);
}

TEST(WebPageJournal, ShowsTheEnginesMessagesNotItsBookkeeping) {
    const std::vector<JournalLine> lines = {
        {"2026/12/13 10:00:00", false, "監視を開始しました (再起動 0, 無応答時間 3000 ms, 再起動待ち 0 ms)"},
        {"2026/12/13 10:00:01", false, "Webhook を送信しました: [トルバー] 応答なし"},
        {"2026/12/13 10:00:01", false, "ﾒｰﾙを送信します: 回復 → second@example.com"},
        {"2026/12/13 10:00:02", false, "ﾒｰﾙを送信しました: [トルバー] 応答なし"},
        {"2026/12/13 10:00:03", false, "MQTT ﾌﾞﾛｰｶに接続しました"},
        {"", false, "a line of another shape"},
        {"2026/12/13 10:00:04", true, "ﾒｰﾙの送信に失敗しました。"},
        {"2026/12/13 10:00:05", false, "ﾄﾙﾊﾞｰを検出しました。"},
    };
    // The start line, the failure and the detection line are kept. The send and broker bookkeeping
    // and the line without a time are dropped.
    const std::vector<JournalLine> shown = shownJournalLines(lines, 20);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].message, lines[0].message);
    EXPECT_EQ(shown[1], lines[6]) << "a failure stays";
    EXPECT_EQ(shown[2], lines[7]);
    // With a limit of 2, the last two kept lines are returned, with the newest last.
    const auto last = shownJournalLines(lines, 2);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[1], lines[7]) << "the newest kept";
}

}  // namespace
}  // namespace tolvar::web
