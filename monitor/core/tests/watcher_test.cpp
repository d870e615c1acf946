// The watching as a table of scenarios: heartbeats, test requests and time
// going by, and what the watcher did, each stamped with the millisecond it
// happened at. Time comes from the test, so nothing here waits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor/core/broker_link.h"
#include "monitor/core/watcher.h"

namespace tolvar::monitor {
namespace {

using std::chrono::milliseconds;

// Far enough from the clock's epoch that times before the start, such as kStart minus one second,
// are still valid.
const TimePoint kStart{std::chrono::hours(1000)};

// Every effect becomes "name@ms", where ms is taken from `at` as run() sets it, so a whole
// scenario can be compared as one list of strings in order.
struct Recorder : WatchEffects {
    std::vector<std::string> done;
    std::vector<std::string> noticeTexts;
    std::vector<std::string> reports;
    std::vector<Alert> alerts;
    WatchState saved;
    // What restart() answers; scenarios set it to steer the watcher down each restart path.
    RestartOutcome outcome = RestartOutcome::Started;
    long at = 0;  // ms since kStart of what happens now

    void add(const std::string& what) { done.push_back(what + "@" + std::to_string(at)); }
    void saveState(const WatchState& state) override {
        saved = state;
        // The phase is recorded as its number: 0 waiting, 1 watching, 2 hung, 3 restart pending, 4
        // restarted.
        add(std::string("save:") + std::to_string(static_cast<int>(state.phase)));
    }
    void log(const std::string&, bool error) override { add(error ? "log!" : "log"); }
    void notice(const std::string& text) override {
        noticeTexts.push_back(text);
        add("notice");
    }
    void codedNotice(std::int32_t code, const std::string&) override { add("coded:" + std::to_string(code)); }
    void periodicReport(const std::string& report) override {
        reports.push_back(report);
        // Recorded under NotificationKind::Periodic's value, which the report tests expect to be
        // 3, for example "mail:3@60000".
        add("mail:" + std::to_string(static_cast<int>(NotificationKind::Periodic)));
    }
    void alert(const Alert& alert) override {
        alerts.push_back(alert);
        // Looked up by the enumerator's value, so this list follows AlertKind's order.
        const char* names[] = {"no-response", "repeat",       "restart-done",  "recovered",  "recovered-after-restart",
                               "summary",     "acknowledged", "silence-ended", "failure"};
        add(names[static_cast<int>(alert.kind)]);
    }
    void startBatch() override { add("batch"); }
    RestartOutcome restart() override {
        switch (outcome) {
            case RestartOutcome::Started: add("restart"); break;
            case RestartOutcome::NoCommand: add("restart-none"); break;
            case RestartOutcome::StillRunning: add("restart-busy"); break;
        }
        return outcome;
    }
    // Only recorded; the check's answer arrives later through restartChecked.
    void checkRestart() override { add("check-restart"); }
};

// One step: at a millisecond, something happens (after every deadline before it has passed).
struct Step {
    long at;
    std::function<void(Watcher&, TimePoint)> act;
};

// A heartbeat carries the restart flag, the unstable time in ms and the restart delay in ms.
Step beat(long at, bool restart, std::uint32_t unstable, std::uint32_t delay = 0) {
    return {at, [=](Watcher& w, TimePoint now) { w.onHeartbeat({restart, unstable, delay}, now); }};
}
// The actions used are 1 for the restart-right check, 2 for the hang notice, 3 for a restart, and
// 7, which is unknown.
Step test(long at, int action) {
    return {at, [=](Watcher& w, TimePoint now) { w.onTestAction(action, now); }};
}
// A silence of 0 minutes ends the current silence, as the scenarios that end one early show.
Step silence(long at, int minutes) {
    return {at, [=](Watcher& w, TimePoint now) { w.onSilence(minutes, "ops", "deploy", now); }};
}
// At a moment, the engine tells of a planned window from start to end (ms).
Step window(long at, long start, long end) {
    return {at, [=](Watcher& w, TimePoint now) {
                w.setPlannedWindow(PlannedWindow{kStart + milliseconds(start), kStart + milliseconds(end), "夜間", "更新"},
                                   now);
            }};
}
Step ack(long at) {
    return {at, [=](Watcher& w, TimePoint now) { w.onAcknowledge("佐藤", now); }};
}
Step failed(long at) {
    return {at, [=](Watcher& w, TimePoint now) { w.onFailed("exit 1", now); }};
}
// Does nothing; it only lets the deadlines up to its time run.
Step until(long at) {
    return {at, [](Watcher&, TimePoint) {}};
}

// Runs the steps as the engine's loop would: a tick at every deadline.
void run(Watcher& watcher, Recorder& recorder, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const TimePoint stepTime = kStart + milliseconds(step.at);
        // Stops when there is nothing left to wake for, or when the next deadline is later than
        // the step.
        while (auto deadline = watcher.nextDeadline()) {
            // A deadline at exactly the step's time ticks before the step's action: with a
            // heartbeat at 0 and an unstable time of 1500, the hang shows at 1500 even if the next
            // step is also at 1500.
            if (*deadline > stepTime) break;
            // Effects of the tick are stamped with the deadline's own millisecond, not with the
            // step's.
            recorder.at = std::chrono::duration_cast<milliseconds>(*deadline - kStart).count();
            watcher.tick(*deadline);
        }
        recorder.at = step.at;
        step.act(watcher, stepTime);
    }
}

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
    RestartOutcome outcome = RestartOutcome::Started;
    // Zero means a hang is never alerted again; the repeat scenarios set it to 1 minute.
    int renotifyMinutes = 0;
};

// Phases as saved: 1 watching, 2 hung, 3 restart pending, 4 restarted.
const std::vector<Scenario> kScenarios = {
    {"no heartbeat, nothing to watch", {until(600000)}, {}},
    {"heartbeats in time", {beat(0, false, 1500), beat(1400, false, 1500), beat(2800, false, 1500), until(4299)},
     {"save:1@0", "log@0"}},
    {"hang at the unstable time: notice, mail, batch; recovery is noticed and alerted",
     {beat(0, false, 1500), until(60000), beat(61000, false, 1500)},
     {"save:1@0", "log@0", "coded:3@1500", "save:2@1500", "log!@1500", "no-response@1500", "batch@1500",
      "save:1@61000", "log@61000", "notice@61000", "recovered@61000"}},
    {"one hang is reported once however long it lasts", {beat(0, false, 1000), until(3600000)},
     {"save:1@0", "log@0", "coded:3@1000", "save:2@1000", "log!@1000", "no-response@1000", "batch@1000"}},
    {"the latest heartbeat's values rule", {beat(0, false, 1500), beat(1000, false, 5000), until(20000)},
     {"save:1@0", "log@0", "save:1@1000", "log@1000", "coded:3@6000", "save:2@6000", "log!@6000", "no-response@6000",
      "batch@6000"}},
    {"a heartbeat within the restart delay prevents the restart",
     {beat(0, true, 1500, 2000), beat(3000, true, 1500, 2000), until(10000)},
     {"save:1@0", "log@0", "coded:3@1500", "save:3@1500", "log!@1500", "no-response@1500", "batch@1500", "log@1500",
      "save:1@3000", "log@3000", "notice@3000", "recovered@3000", "coded:3@4500", "save:3@4500", "log!@4500", "no-response@4500",
      "batch@4500", "log@4500", "save:4@6500", "restart@6500", "restart-done@6500"}},
    {"restart after the delay; the recovery (the after-restart kind's) follows the next heartbeat",
     {beat(0, true, 1500, 2000), until(5000), beat(8000, true, 1500, 2000)},
     {"save:1@0", "log@0", "coded:3@1500", "save:3@1500", "log!@1500", "no-response@1500", "batch@1500", "log@1500",
      "save:4@3500", "restart@3500", "restart-done@3500", "save:1@8000", "log@8000", "notice@8000", "recovered-after-restart@8000"}},
    {"no restart command: a recovery without a restart",
     {beat(0, true, 1000, 0), until(5000), beat(6000, true, 1000, 0)},
     {"save:1@0", "log@0", "coded:3@1000", "save:3@1000", "log!@1000", "no-response@1000", "batch@1000", "log@1000",
      "save:4@1000", "restart-none@1000", "save:2@1000", "save:1@6000", "log@6000", "notice@6000", "recovered@6000"},
     RestartOutcome::NoCommand},
    {"a restart due while the previous command still runs waits for the next gap",
     {beat(0, true, 1000, 0), until(1500)},
     {"save:1@0", "log@0", "coded:3@1000", "save:3@1000", "log!@1000", "no-response@1000", "batch@1000", "log@1000",
      "save:4@1000", "restart-busy@1000", "save:3@1000", "log!@1000"},
     RestartOutcome::StillRunning},
    {"a requested restart within a minute of the last is refused with a notice",
     {test(0, 3), test(10, 3), test(60000, 3)},
     {"log@0", "save:4@0", "restart@0", "restart-done@0", "log@10", "log!@10", "notice@10", "log@60000", "save:4@60000",
      "restart@60000", "restart-done@60000"}},
    {"a requested restart while the command still runs is refused with a notice",
     {test(0, 3)},
     {"log@0", "save:4@0", "restart-busy@0", "save:0@0", "log!@0", "notice@0"},
     RestartOutcome::StillRunning},
    {"an unstable time of 0 watches nothing", {beat(0, true, 0, 0), until(600000)}, {"save:1@0", "log@0"}},
    {"test requests: restart right (its answer comes later), hang notice, restart, unknown",
     {test(10, 1), test(20, 2), test(30, 3), test(40, 7), beat(50, false, 60000)},
     {"check-restart@10", "log@20", "coded:3@20", "log@30", "save:4@30", "restart@30", "restart-done@30", "log!@40", "save:1@50",
      "log@50", "notice@50"}},
    {"silenced: the hang is journaled, nothing is sent and nothing run until the silence ends",
     {beat(0, true, 1000, 0), silence(10, 1), until(120000)},
     {"save:1@0", "log@0", "save:1@10", "log@10", "notice@10", "save:2@1000", "log!@1000",
      "save:2@60010", "log@60010", "notice@60010", "coded:3@60010", "save:3@60010", "log!@60010", "silence-ended@60010",
      "batch@60010", "log@60010", "save:4@60010", "restart@60010", "restart-done@60010"}},
    {"a silence ended early alerts the hang that lasts",
     {beat(0, false, 1000), silence(10, 30), until(5000), silence(5000, 0), until(6000)},
     {"save:1@0", "log@0", "save:1@10", "log@10", "notice@10", "save:2@1000", "log!@1000",
      "save:2@5000", "log@5000", "notice@5000", "coded:3@5000", "save:2@5000", "log!@5000", "silence-ended@5000",
      "batch@5000"}},
    {"a hang over within the silence is never alerted, nor its end",
     {beat(0, false, 1000), silence(10, 1), beat(3000, false, 100000), until(102000)},
     {"save:1@0", "log@0", "save:1@10", "log@10", "notice@10", "save:2@1000", "log!@1000",
      "save:1@3000", "log@3000", "notice@3000", "save:1@60010", "log@60010", "notice@60010"}},
    {"a planned window silences from its start as an administrator would; the hang still there at its end is alerted then",
     {beat(0, false, 1000), window(10, 500, 60500), until(120000)},
     {"save:1@0", "log@0", "save:1@500", "log@500", "notice@500", "save:2@1000", "log!@1000",
      "save:2@60500", "log@60500", "notice@60500", "coded:3@60500", "save:2@60500", "log!@60500", "silence-ended@60500",
      "batch@60500"}},
    {"a planned window ended early by someone is not begun again; one over before it is told is nothing",
     {beat(0, false, 100000), window(10, 500, 60500), silence(2000, 0), until(3000), window(3000, 500, 60500),
      window(70000, 100, 200), until(90000)},
     {"save:1@0", "log@0", "save:1@500", "log@500", "notice@500", "save:1@2000", "log@2000", "notice@2000"}},
    {"a lasting hang is alerted again each minute until someone acknowledges it",
     {beat(0, false, 1000), until(150000), ack(150000), until(400000)},
     {"save:1@0", "log@0", "coded:3@1000", "save:2@1000", "log!@1000", "no-response@1000", "batch@1000", "log!@61000",
      "repeat@61000", "log!@121000", "repeat@121000", "save:2@150000", "log@150000", "notice@150000",
      "acknowledged@150000"},
     RestartOutcome::Started, 1},
    {"repeats end with the hang",
     {beat(0, false, 1000), until(70000), beat(70000, false, 100000), until(169000)},
     {"save:1@0", "log@0", "coded:3@1000", "save:2@1000", "log!@1000", "no-response@1000", "batch@1000", "log!@61000",
      "repeat@61000", "save:1@70000", "log@70000", "notice@70000", "recovered@70000"},
     RestartOutcome::Started, 1},
    {"a failure the application reports is a hang come due; one while hung is only journaled",
     {beat(0, false, 60000), failed(500), failed(600), beat(700, false, 60000)},
     {"save:1@0", "log@0", "coded:3@500", "save:2@500", "log!@500", "failure@500", "batch@500", "log!@600",
      "save:1@700", "log@700", "notice@700", "recovered@700"}},
    {"an acknowledgement without a hang is only journaled", {beat(0, false, 60000), ack(10), until(1000)},
     {"save:1@0", "log@0", "log@10"}},
    {"a second acknowledgement of the same hang is only journaled",
     {beat(0, false, 1000), ack(2000), ack(3000), until(4000)},
     {"save:1@0", "log@0", "coded:3@1000", "save:2@1000", "log!@1000", "no-response@1000", "batch@1000",
      "save:2@2000", "log@2000", "notice@2000", "acknowledged@2000", "log@3000"}},
};

class WatcherScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(WatcherScenario, DoesWhatIsDueWhenItIsDue) {
    const Scenario& scenario = GetParam();
    Recorder recorder;
    recorder.outcome = scenario.outcome;
    Watcher watcher(recorder, kStart);
    // Renotify is set before any step runs, at the same start time as the watcher.
    watcher.setRenotifyMinutes(scenario.renotifyMinutes, kStart);
    run(watcher, recorder, scenario.steps);
    EXPECT_EQ(recorder.done, scenario.expected);
}

// Tests are named case0, case1 and so on by index, because gtest names cannot hold the spaces and
// non-ASCII characters of the scenario names.
INSTANTIATE_TEST_SUITE_P(Table, WatcherScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return "case" + std::to_string(param.index); });

// The check itself may take seconds (sudo is asked): the watching only starts it.
TEST(Watcher, AnswersTheRestartCheckInTabFieldsWhenItComes) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    // Starting the check gives no notice; each answer becomes one when restartChecked delivers it.
    watcher.onTestAction(1, kStart);
    EXPECT_TRUE(recorder.noticeTexts.empty());
    // Fields come out in the order label, command, user, OK or NG, reason; a tab inside the
    // command or the reason becomes a space.
    watcher.restartChecked({"www-data", "/usr/local/bin/restart-web", true, "実行できます"});
    watcher.restartChecked({"www-data", "sudo\t/bin/restart", false, "sudo で許可されていません: a\tb"});
    // A failing answer with an empty command gets a fixed reason in place of the empty one.
    watcher.restartChecked({"www-data", "", false, ""});
    watcher.restartChecked({"www-data", "/bin/restart", true, ""});
    ASSERT_EQ(recorder.noticeTexts.size(), 4u);
    EXPECT_EQ(recorder.noticeTexts[0], "再起動権限\t/usr/local/bin/restart-web\twww-data\tOK\t実行できます");
    EXPECT_EQ(recorder.noticeTexts[1], "再起動権限\tsudo /bin/restart\twww-data\tNG\tsudo で許可されていません: a b");
    EXPECT_EQ(recorder.noticeTexts[2], "再起動権限\t\twww-data\tNG\t再起動ｺﾏﾝﾄﾞ未設定");
    EXPECT_EQ(recorder.noticeTexts[3], "再起動権限\t/bin/restart\twww-data\tOK") << "an answer without a reason keeps four fields";
}

TEST(Watcher, ReportsPeriodicallyWithTheCountsSinceTheLastReport) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    watcher.setReportInterval(1, kStart);
    // With an unstable time of 1000, the hang starts at 1500 and ends at 59500; the report at
    // 60000 counts three heartbeats, one hang and one recovery, and the report at 120000 counts
    // the hang at 60500 and no heartbeats.
    run(watcher, recorder, {beat(0, false, 1000), beat(500, false, 1000), until(59500), beat(59500, false, 1000),
                            until(120000)});
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_NE(recorder.reports[0].find("応答: 3 回"), std::string::npos) << recorder.reports[0];
    EXPECT_NE(recorder.reports[0].find("ﾄﾙﾊﾞｰ: 1 回"), std::string::npos);
    EXPECT_NE(recorder.reports[0].find("回復: 1 回"), std::string::npos);
    EXPECT_NE(recorder.reports[1].find("応答: 0 回"), std::string::npos) << recorder.reports[1];
    EXPECT_NE(recorder.reports[1].find("ﾄﾙﾊﾞｰ: 1 回"), std::string::npos);
    EXPECT_NE(recorder.reports[1].find("状態: ﾄﾙﾊﾞｰ"), std::string::npos);
    EXPECT_EQ(std::count(recorder.done.begin(), recorder.done.end(), "mail:3@60000"), 1);
    EXPECT_EQ(std::count(recorder.done.begin(), recorder.done.end(), "mail:3@120000"), 1);

    // Setting the interval to 0 drops the only pending deadline, since a hung watcher with no
    // repeats waits for nothing.
    watcher.setReportInterval(0, kStart + milliseconds(120000));
    EXPECT_EQ(watcher.nextDeadline(), std::nullopt) << "hung, no reports: nothing to wake up for";
}

TEST(Watcher, ARecoveryAfterARestartCountsAsARecovery) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    watcher.setReportInterval(1, kStart);
    // The hang at 1000 restarts at once with a delay of 0, the heartbeat at 5000 ends it, and its
    // 60000 unstable time keeps the next hang past the report at 60000.
    run(watcher, recorder, {beat(0, true, 1000, 0), until(5000), beat(5000, true, 60000, 0), until(60000)});
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_NE(recorder.reports[0].find("回復: 1 回"), std::string::npos) << recorder.reports[0];
    EXPECT_NE(recorder.reports[0].find("再起動: 1 回"), std::string::npos) << recorder.reports[0];
}

TEST(Watcher, AReportAfterATakeOverCountsOnlyTheHangsSinceThen) {
    Recorder recorder;
    // The hang count taken over is 4, but the report counts only the hang at 1000 after this
    // start.
    Watcher watcher(recorder, kStart, WatchState{WatchPhase::Watching, {false, 1000, 0}, {}, 4});
    watcher.setReportInterval(1, kStart);
    run(watcher, recorder, {beat(0, false, 1000), until(60000)});
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_NE(recorder.reports[0].find("ﾄﾙﾊﾞｰ: 1 回"), std::string::npos) << recorder.reports[0];
    EXPECT_EQ(watcher.state().hangs, 5u) << "the state keeps counting across engines";
}

TEST(Watcher, NoPeriodicReportWhileSilencedItsCountsGoIntoTheNext) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    watcher.setReportInterval(1, kStart);
    // The silence runs from 10 to 60010; the hangs at 1000 and 31000 fall inside it, and so does
    // the report due at 60000, so the report at 120000 counts both hangs and both heartbeats.
    run(watcher, recorder, {beat(0, false, 1000), silence(10, 1), beat(30000, false, 1000), until(120000)});
    ASSERT_EQ(recorder.reports.size(), 1u) << "the report at one minute falls in the silence";
    EXPECT_EQ(std::count(recorder.done.begin(), recorder.done.end(), "mail:3@120000"), 1);
    EXPECT_NE(recorder.reports[0].find("応答: 2 回"), std::string::npos) << recorder.reports[0];
    EXPECT_NE(recorder.reports[0].find("ﾄﾙﾊﾞｰ: 2 回"), std::string::npos) << recorder.reports[0];
}

TEST(Watcher, TakesOverTheStateOfTheEngineBeforeIt) {
    // Killed while hung: started again, it reports nothing twice.
    Recorder recorder;
    WatchState hung{WatchPhase::Hung, {false, 1500, 0}, {}, 1};
    Watcher watcher(recorder, kStart, hung);
    // The taken-over hang is not alerted again; the heartbeat at 600000 brings only a save, a log
    // line and a notice.
    run(watcher, recorder, {until(600000), beat(600000, false, 1500)});
    EXPECT_EQ(recorder.done, (std::vector<std::string>{"log@0", "save:1@600000", "log@600000", "notice@600000"}));

    // Killed while a restart was pending: the restart comes at its time.
    Recorder pending;
    // The restart comes at the saved due time of 2500, not at one computed again from the 4000
    // delay.
    WatchState due{WatchPhase::RestartPending, {true, 1500, 4000}, kStart + milliseconds(2500), 1};
    Watcher second(pending, kStart, due);
    run(second, pending, {until(10000)});
    EXPECT_EQ(pending.done, (std::vector<std::string>{"log@0", "save:4@2500", "restart@2500", "restart-done@2500"}));

    // Killed while watching: a hang one unstable time after the start.
    Recorder watching;
    WatchState live{WatchPhase::Watching, {false, 1500, 0}, {}, 0};
    // The watcher's start counts as the last heartbeat, so the hang comes at 1500 and the hang
    // count goes from 0 to 1.
    Watcher third(watching, kStart, live);
    run(third, watching, {until(10000)});
    EXPECT_EQ(watching.done, (std::vector<std::string>{"log@0", "coded:3@1500", "save:2@1500", "log!@1500",
                                                       "no-response@1500", "batch@1500"}));
    EXPECT_EQ(watching.saved.hangs, 1u);
}

TEST(Watcher, ASilenceAndAnUnalertedHangOutliveTheEngine) {
    Recorder recorder;
    WatchState silenced{WatchPhase::Hung, {false, 1500, 0}, {}, 1};
    // The hang began before this engine started; when the silence ends at 30000 it is alerted as
    // silence-ended, with no no-response alert.
    silenced.hangBegan = kStart - milliseconds(1000);
    silenced.silencedUntil = kStart + milliseconds(30000);
    silenced.silencedBy = "ops";
    Watcher watcher(recorder, kStart, silenced);
    run(watcher, recorder, {until(60000)});
    EXPECT_EQ(recorder.done, (std::vector<std::string>{"log@0", "save:2@30000", "log@30000", "notice@30000",
                                                       "coded:3@30000", "save:2@30000", "log!@30000", "silence-ended@30000",
                                                       "batch@30000"}));
}

// Ten hangs in two minutes: the first alerted, the rest held back and told
// in one summary when the quiet time ends, which names the state then.
TEST(Watcher, AFlappingApplicationIsAlertedOnceThenSummarised) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    watcher.setAlertQuietMinutes(5);
    std::vector<Step> steps;
    // Ten heartbeats 12000 ms apart, from 0 to 108000, each followed by a hang 1000 ms later.
    for (long at = 0; at < 120000; at += 12000) steps.push_back(beat(at, true, 1000, 500));
    steps.push_back(until(600000));
    run(watcher, recorder, steps);
    // Matching the name together with "@" keeps, for example, "restart" from also counting
    // "restart-done".
    const auto count = [&](const std::string& what) {
        return std::count_if(recorder.done.begin(), recorder.done.end(),
                             [&](const std::string& done) { return done.rfind(what + "@", 0) == 0; });
    };
    EXPECT_EQ(count("coded:3"), 10) << "each hang shows";
    EXPECT_EQ(count("no-response"), 1);
    EXPECT_EQ(count("recovered-after-restart"), 1) << "only the alerted hang's end";
    EXPECT_EQ(count("batch"), 10) << "the hang's own work goes on";
    ASSERT_EQ(recorder.alerts.size(), 4u) << "its alert, its restart, its end and the summary";
    const Alert& summary = recorder.alerts[3];
    EXPECT_EQ(summary.kind, AlertKind::Summary);
    EXPECT_EQ(summary.count, 9u);
    EXPECT_NE(summary.report.find("現在の状態: 再起動後の応答待ち"), std::string::npos) << summary.report;
    // The quiet time runs five minutes from the first hang: 1000 + 300000 = 301000.
    EXPECT_EQ(std::count(recorder.done.begin(), recorder.done.end(), "summary@301000"), 1);

    // The next hang after the quiet time is alerted again.
    run(watcher, recorder, {beat(700000, false, 1000), until(800000)});
    EXPECT_EQ(count("no-response"), 2);
}

TEST(Watcher, ARecoveryTellsHowLongItWasDown) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    run(watcher, recorder, {beat(0, false, 1000), until(200000), beat(200000, false, 1000)});
    ASSERT_EQ(recorder.alerts.size(), 2u);
    const Alert& recovery = recorder.alerts[1];
    EXPECT_EQ(recovery.kind, AlertKind::Recovered);
    // The hang ran from 1000 to 200000, which is 199 s, shown as 3 minutes 19 seconds (3 × 60 +
    // 19).
    EXPECT_EQ(recovery.lasted, std::chrono::seconds(199));
    EXPECT_NE(recovery.report.find("停止時間: 3 分 19 秒"), std::string::npos) << recovery.report;
}

TEST(Watcher, FlappingHeartbeatsRestartOnceAMinuteAtMost) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    std::vector<Step> steps;
    // Nine heartbeats 350 ms apart with an unstable time of 200: the first hang restarts at 200,
    // and the last one, at 3000, waits for 200 + 60000 = 60200.
    for (long at = 0; at <= 3000; at += 350) steps.push_back(beat(at, true, 200, 0));
    steps.push_back(until(180000));
    run(watcher, recorder, steps);
    std::vector<std::string> restarts;
    std::copy_if(recorder.done.begin(), recorder.done.end(), std::back_inserter(restarts),
                 [](const std::string& what) { return what.rfind("restart", 0) == 0; });
    EXPECT_EQ(restarts, (std::vector<std::string>{"restart@200", "restart-done@200", "restart@60200", "restart-done@60200"}))
        << "the hangs between wait for the gap and recover before it";
}

TEST(Watcher, RefusedRestartRequestsSayWhy) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    watcher.onTestAction(3, kStart);
    // Refused because it comes only one second after the restart at 0.
    watcher.onTestAction(3, kStart + milliseconds(1000));
    recorder.outcome = RestartOutcome::StillRunning;
    // Past the minute, but refused because restart() now answers that the command is still
    // running.
    watcher.onTestAction(3, kStart + milliseconds(61000));
    EXPECT_EQ(recorder.noticeTexts, (std::vector<std::string>{"前回の再起動から 60 秒たっていないため、再起動しません。",
                                                              "再起動ｺﾏﾝﾄﾞの実行中のため、再起動しません。"}));
    EXPECT_EQ(watcher.state().phase, WatchPhase::Restarted) << "the first restart's phase stays";
}

// Someone's restart says whether it ran, as the history keeps it: refused by
// the spacing or a command still running, or with no command set, it did not.
TEST(Watcher, ARestartSomeoneAskedForSaysWhoAndWhetherItRan) {
    struct Case {
        RestartOutcome outcome;
        long at;  // ms after a first restart at 0
        bool ran;
    };
    for (const Case c : {Case{RestartOutcome::Started, 61000, true}, Case{RestartOutcome::Started, 1000, false},
                         Case{RestartOutcome::StillRunning, 61000, false}, Case{RestartOutcome::NoCommand, 61000, false}}) {
        Recorder recorder;
        Watcher watcher(recorder, kStart);
        // A first request with no earlier restart always runs.
        EXPECT_TRUE(watcher.onRestartAsked("web:alice", kStart).ran);
        recorder.outcome = c.outcome;
        const auto asked = watcher.onRestartAsked("web:bob\n", kStart + milliseconds(c.at));
        EXPECT_EQ(asked.ran, c.ran) << c.at << " " << static_cast<int>(c.outcome);
        // The newline in the asker's name becomes a space.
        EXPECT_EQ(asked.by, "web:bob ");
    }
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    // An empty asker gets a fixed placeholder name.
    EXPECT_EQ(watcher.onRestartAsked("", kStart).by, "不明");
    // The note is prefixed with the author and ": ", then cut to 1024 characters, so the ESC after
    // the 2000 x's is not kept.
    EXPECT_EQ(watcher.onNote("ops", std::string(2000, 'x') + "\x1b"), "ops: " + std::string(1024, 'x'))
        << "one line, bounded";
}

TEST(Watcher, HeartbeatsWhoseValuesKeepChangingAreSavedAndLoggedOnceASecond) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    // 20 000 in 0.16 s, alternating between two unstable times.
    for (int i = 0; i < 20000; ++i)
        watcher.onHeartbeat({false, 100000u + i % 2, 0}, kStart + std::chrono::microseconds(i * 8));
    EXPECT_EQ(recorder.done, (std::vector<std::string>{"save:1@0", "log@0"}));
    run(watcher, recorder, {until(5000)});
    EXPECT_EQ(recorder.done, (std::vector<std::string>{"save:1@0", "log@0", "save:1@1000", "log@1000"}))
        << "the latest values a second after the first";
    // The last heartbeat is i = 19999, which is odd, so the saved unstable time is 100000 + 1 =
    // 100001.
    EXPECT_EQ(recorder.saved.latest.unstableMs, 100001u);
}

TEST(Watcher, AFloodOfHeartbeatsSavesNothingAndDetectsOnTime) {
    Recorder recorder;
    Watcher watcher(recorder, kStart);
    // A hundred identical heartbeats per millisecond, stamped from 0 to 999 ms.
    for (int i = 0; i < 100000; ++i) watcher.onHeartbeat({false, 1500, 0}, kStart + milliseconds(i / 100));
    EXPECT_EQ(recorder.done.size(), 2u) << "the first heartbeat is the only news";
    // The deadline is the last heartbeat plus the unstable time: 999 + 1500 = 2499.
    EXPECT_EQ(watcher.nextDeadline(), kStart + milliseconds(999 + 1500));
}

TEST(WatchPhaseWords, EachPhaseIsTheStateReadersSeeAndKeepsItsJournalWord) {
    struct Case {
        WatchPhase phase;
        const char* stored;
        const char* journal;
    } cases[] = {
        {WatchPhase::Waiting, "waiting", "応答待ち"},
        {WatchPhase::Watching, "watching", "監視中"},
        {WatchPhase::Hung, "hung", "ﾄﾙﾊﾞｰ"},
        {WatchPhase::RestartPending, "restart_pending", "再起動待ち"},
        {WatchPhase::Restarted, "restarted", "再起動後の応答待ち"},
    };
    for (const Case& c : cases) {
        // Each phase is checked both for the run-state name that readers see and for the journal
        // word.
        EXPECT_STREQ(channel::runStateName(runStateOf(c.phase)), c.stored);
        EXPECT_STREQ(phaseText(c.phase), c.journal) << c.stored;
    }
}

}  // namespace
}  // namespace tolvar::monitor
