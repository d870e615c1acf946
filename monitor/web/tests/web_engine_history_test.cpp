// A real engine on a clock the test moves hangs three times for known
// lengths; what it writes to the machine's history reaches the read API's
// JSON and the status page: three incidents with their durations, and the
// uptime they leave. A maintenance window set through the write API reaches
// the running engine as a silence from the window's start to its end.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "channel/engine_status.h"
#include "history/incident_store.h"
#include "monitor/web/api_desk.h"
#include "monitor/web/settings_desk.h"
#include "monitor/web/status_page.h"
#include "platform/iso_time.h"
#include "tests/support/engine_test_base.h"
#include "tests/support/engine_thread.h"
#include "tests/support/manual_engine_clock.h"

namespace tolvar::web {
namespace {

using namespace std::chrono_literals;
using monitor::testing::kName;
using tolvar::testing::waitFor;

class WebEngineHistory : public monitor::testing::EngineTestBase {
protected:
    void startEngine() {
        startWall_ = static_cast<std::int64_t>(std::time(nullptr));
        startSteady_ = clock.now();
        engine.emplace(engineContext(registry, runtime(), clock), 1);
        ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
        ASSERT_TRUE(clock.settle());
    }
    // Returns once the engine took it and waits for the hang at unstable from now.
    bool beat(std::chrono::milliseconds unstable) {
        sender.send(kName, channel::alive(false, static_cast<std::uint32_t>(unstable.count()), 0));
        const monitor::TimePoint hangDue = clock.now() + unstable;
        return clock.settleUntil([&](std::optional<monitor::TimePoint> deadline) { return deadline == hangDue; });
    }
    // The wall time on the engine's clock, as the engine anchors its history.
    std::int64_t now() const {
        return startWall_ + std::chrono::duration_cast<std::chrono::seconds>(clock.now() - startSteady_).count();
    }
    IncidentStore store() const {
        return IncidentStore::openForReading(historyPathBeside(registry.databasePath()));
    }
    ApiDesk desk() const {
        return ApiDesk(
            "web-01", [this](std::int32_t id, std::int64_t at) { return std::optional(store().summary(id, at)); },
            [this](std::int32_t id, std::int64_t since) { return std::optional(store().incidents(id, since)); },
            [this] { return now(); });
    }

    monitor::testing::ManualEngineClock clock;
    std::optional<monitor::testing::EngineThread> engine;
    std::int64_t startWall_ = 0;
    monitor::TimePoint startSteady_{};
};

TEST_F(WebEngineHistory, ThreeHangsOfKnownLengthGiveThreeIncidentsAndTheirUptime) {
    startEngine();
    constexpr auto kUnstable = 600s;
    const std::vector<std::chrono::seconds> lengths = {60s, 120s, 300s};
    ASSERT_TRUE(beat(kUnstable));
    for (const auto length : lengths) {
        clock.advance(kUnstable);
        ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice)) << journal();
        clock.advance(length);
        ASSERT_TRUE(beat(kUnstable));
        ASSERT_TRUE(nextNotice(channel::MessageKind::Notice)) << journal();
    }
    clock.advance(60s);
    // The engine writes its history from a thread of its own.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto rows = store().incidents(1, 0);
            return std::count_if(rows.begin(), rows.end(), [](const Incident& row) {
                       return row.kind == IncidentKind::Hang && row.end;
                   }) == 3;
        },
        10s))
        << journal();

    const std::vector<AppStatus> apps = {{kName, "受注システム", channel::readEngineStatus(runtime(), kName)}};
    ASSERT_TRUE(apps[0].engine);
    EXPECT_EQ(apps[0].engine->state, channel::EngineRunState::Watching);

    // The incidents, latest first, with their lengths.
    const HttpAnswer incidents = desk().incidents(apps, 1, std::to_string(startWall_ - 60));
    ASSERT_EQ(incidents.status, 200) << incidents.body;
    std::vector<std::string> durations;
    for (auto at = incidents.body.find("\"kind\":\"hang\""); at != std::string::npos;
         at = incidents.body.find("\"kind\":\"hang\"", at + 1)) {
        const auto field = incidents.body.find("\"duration_seconds\":", at) + 19;
        durations.push_back(incidents.body.substr(field, incidents.body.find(',', field) - field));
    }
    EXPECT_EQ(durations, (std::vector<std::string>{"300", "120", "60"})) << incidents.body;

    // Known from the engine's start: three unstable times, the three hangs and a minute.
    const double known = 3 * 600 + 480 + 60, expected = 1.0 - 480.0 / known;
    const std::string json = desk().applications(apps, nullptr, false).body;
    const auto day = json.find("\"uptime\":{\"24h\":");
    ASSERT_NE(day, std::string::npos) << json;
    // Within a second of the anchor either way.
    EXPECT_NEAR(std::stod(json.substr(day + 16)), expected, 2.0 / known) << json;

    // The page: the same uptime to a tenth, watching since the last hang ended, the hangs on the bar.
    PageView view;
    view.machine = "web-01";
    view.now = now();
    view.history[kName] = desk().localHistory(apps[0], view.now);
    const std::string page = renderStatusPage(apps, view);
    std::vector<std::string> shown;
    for (const double ratio : {expected - 2.0 / known, expected + 2.0 / known}) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f%%", std::floor(ratio * 1000.0) / 10.0);
        shown.push_back(std::string("<td class=\"uptime\">") + text + "</td>");
    }
    EXPECT_TRUE(page.find(shown[0]) != std::string::npos || page.find(shown[1]) != std::string::npos)
        << shown[0] << "\n" << page;
    EXPECT_NE(page.find("<td class=\"since\" data-since=\"" + std::to_string(*view.history[kName].since) + "\">1 分前から</td>"),
              std::string::npos)
        << page;
    const std::string& bar = view.history[kName].bar;
    // 45 minutes at the end of the day: the last two half hours; before them
    // nothing was watched, which is unknown, never up.
    EXPECT_EQ(bar.substr(0, kBarSegments - 2), std::string(kBarSegments - 2, '-')) << bar;
    EXPECT_NE(bar.substr(kBarSegments - 2).find('0'), std::string::npos) << bar;
    EXPECT_NE(page.find("24 時間のうち応答なしの区間 "), std::string::npos);
}

TEST_F(WebEngineHistory, AWindowSetThroughTheApiSilencesTheRunningEngineFromItsStartToItsEnd) {
    startEngine();
    const auto wallStart = std::chrono::ceil<std::chrono::minutes>(clock.wallNow()) + std::chrono::minutes(2);
    const SettingsDesk settings(
        [this](const std::function<void(Registry&)>& use) {
            Registry machine(registry.databasePath());
            use(machine);
        },
        settingsFile(), [](const std::string&) {});
    const std::vector<AppStatus> apps = {{kName, "受注システム", std::nullopt}};
    const auto window = std::get<WindowRequest>(parseWindowBody(
        R"({"name": "deploy", "target": 1, "schedule": "once )" + isoTime(wallStart) + " " +
        isoTime(wallStart + std::chrono::minutes(3)) + R"(", "reason": "リリース"})"));
    ASSERT_EQ(settings.addWindow(apps, window, "api:chat").status, 200);
    // The supervisor tells the engine of a change of the registry. Its first
    // read may already have met the window: the window it plans is the sign.
    engine->reload(ReloadCause::RegistryChanged);
    const auto status = [&] { return channel::readEngineStatus(runtime(), kName); };
    ASSERT_TRUE(waitFor([&] { return status() && status()->nextWindow == "deploy"; })) << journal();
    ASSERT_TRUE(clock.settle());

    const monitor::TimePoint windowStart =
        clock.now() + std::chrono::duration_cast<monitor::SteadyClock::duration>(wallStart - clock.wallNow());
    clock.advanceTo(windowStart - 1s);
    EXPECT_FALSE(journalHas("保守計画 deploy")) << "not before its start";
    clock.advanceTo(windowStart);
    ASSERT_TRUE(waitFor([&] { return journalHas("保守中: 保守計画 deploy により 3 分の間"); })) << journal();
    ASSERT_TRUE(waitFor([&] { return status() && status()->silencedUntil; })) << journal();
    EXPECT_EQ(status()->silencedBy, "保守計画 deploy");
    EXPECT_EQ(status()->silenceReason, "リリース");
    clock.advanceTo(windowStart + 3min);
    ASSERT_TRUE(waitFor([&] { return status() && !status()->silencedUntil; })) << journal();
}

}  // namespace
}  // namespace tolvar::web
