// One engine, every view: a real engine on a clock the test moves goes
// through each state and alert an application's life has, and at each step
// every place a person reads it from (the alert's mail and webhook, the
// console's local and remote rows, the page's rows and their live events, the
// API and the metrics) must say the same thing as one expected row.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/engine_status.h"
#include "channel/mqtt/broker_watch.h"
#include "channel/mqtt/remote_servers.h"
#include "console/core/local_engine_state.h"
#include "console/core/remote_applications.h"
#include "history/incident_store.h"
#include "monitor/web/api_desk.h"
#include "monitor/web/fleet_feed.h"
#include "monitor/web/metrics_text.h"
#include "monitor/web/status_page.h"
#include "platform/iso_time.h"
#include "settings/registry_names.h"
#include "tests/support/engine_test_base.h"
#include "tests/support/engine_thread.h"
#include "tests/support/manual_engine_clock.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/webhook_receiver.h"

namespace tolvar::web {
namespace {

using namespace std::chrono_literals;
using channel::EngineRunState;
using channel::EngineStatus;
using monitor::testing::kName;
using std::chrono::system_clock;
using tolvar::testing::waitFor;

constexpr const char* kMachine = "alpha";
constexpr const char* kApplication = "受注";  // the name the test settings give it

std::int64_t unixSeconds(system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}
std::optional<std::int64_t> unixSeconds(const std::optional<system_clock::time_point>& time) {
    return time ? std::optional(unixSeconds(*time)) : std::nullopt;
}

// A member of a flat JSON object as it is written: a string without its
// quotes (escapes left alone), else the token (null, true, 12); nullopt when absent.
std::optional<std::string> member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const auto at = json.find(key);
    if (at == std::string::npos) return std::nullopt;
    const auto begin = at + key.size();
    if (json[begin] == '"') {
        auto end = begin + 1;
        while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        return json.substr(begin + 1, end - begin - 1);
    }
    return json.substr(begin, json.find_first_of(",}", begin) - begin);
}
std::optional<std::int64_t> isoMember(const std::string& json, const std::string& name) {
    const auto text = member(json, name);
    if (!text || *text == "null") return std::nullopt;
    const auto time = parseIsoTime(*text);
    return time ? std::optional(unixSeconds(*time)) : std::optional<std::int64_t>(-1);
}

// What one view shows of the application; a field the view does not show stays nullopt.
struct Shown {
    std::string view;
    std::optional<std::string> state{}, words{}, machine{}, silencedBy{}, silenceReason{}, acknowledgedBy{};
    std::optional<std::string> heartbeatText{};  // the page's words for the last heartbeat
    std::optional<std::optional<std::int64_t>> since{}, lastHeartbeat{}, silencedUntil{};
    std::optional<bool> acknowledged{};
    std::optional<std::array<std::uint64_t, 3>> counts{};  // hangs, recoveries, restarts
};

Shown fromRecord(std::string view, const EngineStatus& record, system_clock::time_point now) {
    Shown shown{std::move(view)};
    shown.state = channel::runStateName(record.state);
    shown.words = channel::stateColumnText(record.state, record, now);
    shown.machine = record.machine;
    shown.since = unixSeconds(record.since);
    shown.lastHeartbeat = unixSeconds(record.lastHeartbeat);
    shown.silencedUntil = unixSeconds(record.silencedUntil);
    shown.silencedBy = record.silencedBy;
    shown.silenceReason = record.silenceReason;
    shown.acknowledgedBy = record.acknowledgedBy;
    shown.counts = {record.hangs, record.recoveries, record.restarts};
    return shown;
}

// The page's row, as the HTML and its live event carry it.
Shown fromRow(std::string view, const RowView& row) {
    Shown shown{std::move(view)};
    shown.state = row.state;
    shown.words = row.stateText;
    shown.machine = row.machine;
    shown.since = row.since;
    shown.silencedUntil = unixSeconds(row.silencedUntil);
    shown.heartbeatText = row.lastHeartbeat;
    shown.acknowledged = row.acknowledged;
    return shown;
}

Shown fromEvent(std::string view, const std::string& event) {
    Shown shown{std::move(view)};
    shown.state = member(event, "state");
    shown.words = member(event, "state_text");
    shown.machine = member(event, "machine");
    const auto since = member(event, "since");
    shown.since = since && *since != "null" ? std::optional<std::int64_t>(std::stoll(*since)) : std::nullopt;
    shown.heartbeatText = member(event, "last_heartbeat");
    shown.silencedUntil = isoMember(event, "silenced_until");
    shown.acknowledged = member(event, "acknowledged") == "true";
    return shown;
}

Shown fromApi(std::string view, const std::string& object) {
    Shown shown{std::move(view)};
    shown.state = member(object, "state");
    shown.words = member(object, "state_text");
    shown.machine = member(object, "machine");
    shown.since = isoMember(object, "since");
    shown.lastHeartbeat = isoMember(object, "last_heartbeat");
    shown.silencedUntil = isoMember(object, "silenced_until");
    shown.acknowledged = member(object, "acknowledged") == "true";
    const auto by = member(object, "acknowledged_by");
    shown.acknowledgedBy = by && *by != "null" ? *by : "";
    return shown;
}

// The sample of a family for the application, as a scraper reads it.
std::optional<std::string> sample(const std::string& metrics, const std::string& family, const std::string& labels = "") {
    const std::string key = family + "{id=\"" + std::string(kName) + "\",name=\"" + kApplication + "\"" + labels + "} ";
    const auto at = metrics.find(key);
    if (at == std::string::npos) return std::nullopt;
    return metrics.substr(at + key.size(), metrics.find('\n', at) - at - key.size());
}

Shown fromMetrics(const std::string& metrics, const std::string& state) {
    Shown shown{"/metrics"};
    if (sample(metrics, "tolvar_engine_state", ",state=\"" + state + "\"") == "1") shown.state = state;
    else shown.state = "another state";
    const auto heartbeat = sample(metrics, "tolvar_last_heartbeat_timestamp_seconds");
    shown.lastHeartbeat = heartbeat ? std::optional<std::int64_t>(std::stoll(*heartbeat)) : std::nullopt;
    std::array<std::uint64_t, 3> counts{};
    const char* families[] = {"tolvar_hangs_total", "tolvar_recoveries_total", "tolvar_restarts_total"};
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = std::stoull(sample(metrics, families[i]).value_or("0"));
    shown.counts = counts;
    return shown;
}

// The API's object of the local (remote false) or the other machine's application.
std::string apiObject(const std::string& json, bool remote) {
    for (auto at = json.find("{\"id\":"); at != std::string::npos;) {
        const auto next = json.find("{\"id\":", at + 1);
        const std::string object = json.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (object.find(remote ? "\"remote\":true" : "\"remote\":false") != std::string::npos) return object;
        at = next;
    }
    return {};
}

// The console's table of the watched servers, fed by its watch of the broker.
class ConsoleRemoteTable {
public:
    explicit ConsoleRemoteTable(const settings::Broker& server)
        : table_({server}), watch_(brokerSettingsOf(server, {stateTopicFilter(server)})) {}
    // The row of the application, as the console shows it at seen.
    std::optional<console::RemoteApplication> row(system_clock::time_point seen) {
        for (const auto& message : watch_.take()) table_.apply(0, message, seen);
        table_.setLink(0, watch_.link());
        for (const auto& row : table_.rows())
            if (row.notifyId == kName) return row;
        return std::nullopt;
    }

private:
    console::RemoteApplications table_;
    channel::BrokerWatch watch_;
};

// An alert a step sends: the webhook's alert, its subject's words, who is mailed ("": nobody).
struct Alert {
    std::string kind;
    std::string subject;
    std::string mailTo;
};

// What every view must show after a step.
struct Row {
    const char* what;
    std::function<bool()> act;
    EngineRunState state;
    std::string words;  // the state column, without its 保守中 (until when)
    bool newSince;      // else the since of the step before
    bool heartbeat;     // the step's heartbeat is the last one
    std::string silencedBy, silenceReason, acknowledgedBy;
    std::array<std::uint64_t, 3> counts;  // hangs, recoveries, restarts
    std::vector<Alert> alerts;
};

class FleetTruthTable : public monitor::testing::EngineTestBase {
protected:
    FleetTruthTable() {
        setRegistry("MachineName", kMachine);
        setRegistry("MqttUrl", broker.url());
        registry.setDWord(settings::applicationKey(1), settings::kRenotifyMinutesValue, 1);
        registry.setDWord(settings::kRegKey, settings::kAlertQuietMinutesValue, 5);
        app.webhooks = {receiver.url()};
        writeSettings({app});
    }

    void startEngine() {
        engine.emplace(engineContext(registry, runtime(), clock), 1);
        ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
        ASSERT_TRUE(clock.settle());
    }
    // The views' time: the engine's clock while the test moves it, the machine's once a real engine runs.
    system_clock::time_point now() const { return realEngine ? system_clock::now() : clock.wallNow(); }
    // A heartbeat that holds no hang back; returns once the engine took it.
    bool answer(bool restart) {
        const auto before = channel::readEngineStatus(runtime(), kName);
        heartbeatAt = now();
        sender.send(kName, channel::alive(restart, 3600000, 0));
        // Each answer of the table changes the state, which writes the record at once.
        return waitFor([&] { return channel::readEngineStatus(runtime(), kName) != before; }) && clock.settle();
    }
    // A heartbeat, then no more: the hang begins a second later.
    bool hang(bool restart) {
        heartbeatAt = now();
        sender.send(kName, channel::alive(restart, 1000, 0));
        const monitor::TimePoint hangDue = clock.now() + 1000ms;
        if (!clock.settleUntil([&](std::optional<monitor::TimePoint> deadline) { return deadline == hangDue; })) return false;
        clock.advance(1000ms);
        return clock.settle();
    }
    bool tell(const channel::Message& message, const std::string& journaled) {
        sender.send(kName, message);
        return waitFor([&] { return journalHas(journaled); }) && clock.settle();
    }
    bool postsOf(const std::string& alert, std::size_t count) {
        return waitFor([&] { return postsWith("\"alert\":\"" + alert + "\"").size() >= count; }, 10s);
    }
    std::vector<std::string> postsWith(const std::string& part) const {
        std::vector<std::string> bodies;
        for (const auto& post : receiver.posts())
            if (post.body.find(part) != std::string::npos) bodies.push_back(post.body);
        return bodies;
    }

    // The engine writes its history from a thread of its own: until it made the store, nothing can be read.
    ApiDesk desk() const {
        const auto store = [this] { return IncidentStore::openForReading(historyPathBeside(registry.databasePath())); };
        return ApiDesk(
            kMachine,
            [store](std::int32_t id, std::int64_t at) -> std::optional<ApplicationHistory> {
                try {
                    return store().summary(id, at);
                } catch (const IncidentStoreError&) {
                    return std::nullopt;
                }
            },
            [store](std::int32_t id, std::int64_t since) -> std::optional<std::vector<Incident>> {
                try {
                    return store().incidents(id, since);
                } catch (const IncidentStoreError&) {
                    return std::nullopt;
                }
            },
            [this] { return unixSeconds(now()); });
    }

    // Every view as it is now.
    std::vector<Shown> views() {
        const system_clock::time_point at = now();
        std::vector<Shown> all;
        const auto record = channel::readEngineStatus(runtime(), kName);
        if (!record) return all;
        all.push_back(fromRecord("the status file", *record, at));

        // The console: the local row from the record and the service (running while the engine runs), the remote from the broker.
        const EngineRunState local = console::localRunState(record, record->state != EngineRunState::Stopped);
        Shown console{"the console's local row"};
        console.state = channel::runStateName(local);
        console.words = channel::stateColumnText(local, record, at);
        console.since = record->state == local ? unixSeconds(record->since) : std::nullopt;
        all.push_back(console);
        if (const auto remote = consoleRemote.row(at); remote && remote->state && remote->known)
            all.push_back(fromRecord("the console's remote row", *remote->state, at));
        else all.push_back(Shown{"the console's remote row (none)"});

        const AppStatus status{kName, kApplication, record};
        const LocalHistory localHistory = desk().localHistory(status, unixSeconds(at));
        const RowView localRow = web::localRow(status, kMachine, &localHistory, at);
        all.push_back(fromRow("the page's local row", localRow));
        all.push_back(fromEvent("the page's local /events", rowEventJson(localRow)));
        const auto fleet = page.current();
        if (fleet->apps.size() == 1 && fleet->machines.size() == 1) {
            const RowView remote = remoteRow(*fleet->apps[0], fleet->machines[0], at);
            all.push_back(fromRow("the page's remote row", remote));
            all.push_back(fromEvent("the page's remote /events", rowEventJson(remote)));
        } else all.push_back(Shown{"the page's remote row (none)"});

        const std::string api = desk().applications({status}, fleet.get(), true).body;
        all.push_back(fromApi("the API's local", apiObject(api, false)));
        all.push_back(fromApi("the API's remote", apiObject(api, true)));
        all.push_back(fromMetrics(renderApplicationMetrics({status}), stateKey(status)));
        return all;
    }

    // Where a view disagrees with the expected row, one line each.
    static std::vector<std::string> differences(const std::vector<Shown>& views, const Shown& expected) {
        std::vector<std::string> found;
        const auto differs = [&](const Shown& view, const char* field, const auto& shown, const auto& wanted) {
            if (shown && wanted && *shown != *wanted) found.push_back(view.view + ": " + field);
        };
        if (views.empty()) found.push_back("no status file");
        for (const Shown& view : views) {
            if (!view.state) found.push_back(view.view);
            differs(view, "state", view.state, expected.state);
            differs(view, "state words", view.words, expected.words);
            differs(view, "machine", view.machine, expected.machine);
            differs(view, "since", view.since, expected.since);
            differs(view, "last heartbeat", view.lastHeartbeat, expected.lastHeartbeat);
            differs(view, "last heartbeat's words", view.heartbeatText, expected.heartbeatText);
            differs(view, "silenced until", view.silencedUntil, expected.silencedUntil);
            differs(view, "silenced by", view.silencedBy, expected.silencedBy);
            differs(view, "silence's reason", view.silenceReason, expected.silenceReason);
            differs(view, "acknowledged by", view.acknowledgedBy, expected.acknowledgedBy);
            differs(view, "acknowledged", view.acknowledged, expected.acknowledged);
            differs(view, "counts", view.counts, expected.counts);
        }
        return found;
    }
    static std::string describe(const Shown& shown) {
        const auto time = [](const std::optional<std::optional<std::int64_t>>& value) {
            return !value ? std::string("-") : *value ? std::to_string(**value) : std::string("none");
        };
        std::string text = shown.view + ": " + shown.state.value_or("-") + " [" + shown.words.value_or("-") + "] machine " +
                           shown.machine.value_or("-") + " since " + time(shown.since) + " heartbeat " +
                           time(shown.lastHeartbeat) + " silenced until " + time(shown.silencedUntil) + " by " +
                           shown.silencedBy.value_or("-") + " (" + shown.silenceReason.value_or("-") + ") acknowledged by " +
                           shown.acknowledgedBy.value_or("-");
        if (shown.counts)
            text += " counts " + std::to_string((*shown.counts)[0]) + "/" + std::to_string((*shown.counts)[1]) + "/" +
                    std::to_string((*shown.counts)[2]);
        return text + "\n";
    }

    tolvar::testing::MqttBroker broker;
    monitor::testing::WebhookReceiver receiver;
    monitor::testing::ManualEngineClock clock;
    std::optional<monitor::testing::EngineThread> engine;
    const settings::Broker server{broker.url(), "", "", "", "tolvar", kMachine};
    ConsoleRemoteTable consoleRemote{server};
    FleetFeed page{{server}, "web-01", FleetFeed::Notices::Ignored, [](const std::string&) {},
                   [this] { return unixSeconds(now()); }};
    system_clock::time_point heartbeatAt{};
    std::atomic<bool> realEngine = false;
};

TEST_F(FleetTruthTable, EveryViewShowsTheEnginesStateAlikeAtEveryStep) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    const std::vector<Row> rows = {
        {"started", [&] { startEngine(); return !HasFatalFailure(); }, EngineRunState::Waiting, "応答待ち", true, false,
         "", "", "", {0, 0, 0}, {}},
        {"watching", [&] { return answer(false); }, EngineRunState::Watching, "監視中", true, true, "", "", "", {0, 0, 0}, {}},
        {"hung", [&] { return hang(false); }, EngineRunState::Hung, "応答なし", true, true, "", "", "", {1, 0, 0},
         {{"no_response", "[トルバー] 応答なし", "first@example.com"}}},
        {"repeat", [&] { clock.advance(60s); return clock.settle(); }, EngineRunState::Hung, "応答なし", false, false, "",
         "", "", {1, 0, 0}, {{"repeat", "[トルバー] アプリケーションが応答しないままです", "first@example.com"}}},
        {"acknowledged", [&] { return tell(channel::acknowledge("佐藤"), "ﾄﾙﾊﾞｰの確認を受けました (佐藤)"); },
         EngineRunState::Hung, "応答なし 確認済み", false, false, "", "", "佐藤", {1, 0, 0},
         {{"acknowledged", "[トルバー] 無応答の確認を受けました", ""}}},
        {"recovered without a restart", [&] { clock.advance(30s); return answer(false); }, EngineRunState::Watching,
         "監視中", true, true, "", "", "", {1, 1, 0},
         {{"recovered", "[トルバー] アプリケーションの応答が戻りました", "second@example.com"}}},
        {"hung, restart run",
         [&] { clock.advance(6min); return hang(true) && waitFor([&] { return markerCount("restart") == 1; }); },
         EngineRunState::Restarted, "再起動後の応答待ち", true, true, "", "", "", {2, 1, 1},
         {{"no_response", "[トルバー] 応答なし", "first@example.com"},
          {"restart_done", "[トルバー] 再起動コマンドを実行しました", "second@example.com"}}},
        {"recovered after the restart", [&] { return answer(true); }, EngineRunState::Watching, "監視中", true, true, "",
         "", "", {2, 2, 1}, {{"recovered_after_restart", "[トルバー] 再起動しました", "second@example.com"}}},
        {"silenced", [&] { clock.advance(6min); return tell(channel::silence(1, "ops", "deploy"), "保守中: 1 分の間"); },
         EngineRunState::Watching, "監視中", false, false, "ops", "deploy", "", {2, 2, 1}, {}},
        {"hung while silenced", [&] { return hang(false); }, EngineRunState::Hung, "応答なし", true, true, "ops",
         "deploy", "", {3, 2, 1}, {}},
        {"silence ended while hung", [&] { clock.advance(59s); return clock.settle(); }, EngineRunState::Hung,
         "応答なし", false, false, "", "", "", {3, 2, 1},
         {{"silence_ended", "[トルバー] 保守の終了後もアプリケーションが応答しません", "first@example.com"}}},
        {"recovered after the silence", [&] { return answer(false); }, EngineRunState::Watching, "監視中", true, true, "",
         "", "", {3, 3, 1}, {{"recovered", "[トルバー] アプリケーションの応答が戻りました", "second@example.com"}}},
        {"failure reported",
         [&] {
             clock.advance(6min);
             sender.send(kName, channel::failed("exit 3"));
             return waitFor([&] { return journalHas("exit 3"); }) && clock.settle();
         },
         EngineRunState::Hung, "応答なし", true, false, "", "", "", {4, 3, 1},
         {{"failure_reported", "[トルバー] アプリケーションが失敗を報告しました", "first@example.com"}}},
        {"recovered from the failure", [&] { return answer(false); }, EngineRunState::Watching, "監視中", true, true, "",
         "", "", {4, 4, 1}, {{"recovered", "[トルバー] アプリケーションの応答が戻りました", "second@example.com"}}},
        {"hung in the quiet time", [&] { return hang(false) && waitFor([&] { return journalHas("通知を控えます"); }); },
         EngineRunState::Hung, "応答なし", true, true, "", "", "", {5, 4, 1}, {}},
        {"recovered in the quiet time", [&] { return answer(false); }, EngineRunState::Watching, "監視中", true, true, "",
         "", "", {5, 5, 1}, {}},
        {"flap summary", [&] { clock.advance(5min); return clock.settle(); }, EngineRunState::Watching, "監視中", false,
         false, "", "", "", {5, 5, 1}, {{"summary", "[トルバー] 通知を控えた間の無応答のまとめ", "first@example.com"}}},
        {"stopped", [&] { return engine->stop() == 0; }, EngineRunState::Stopped, "停止中", true, false, "", "", "",
         {5, 5, 1}, {}},
    };

    // The engine's death, as Pingra under its supervisor dies: killed, and its keeper with it.
    // The other machines' views date it from when its will was seen. This
    // machine's have no time of the death to show: no process is left that saw
    // it, and the status file still holds the last state's since. Their since
    // is not compared on this row.
    std::optional<std::int64_t> diedAfter;
    const Row death{"engine died",
                    [&] {
                        realEngine = true;
                        if (!pingraRun({"-i", "1"}).succeeded()) return false;
                        manager.start(kName);
                        if (!waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") == 2; }, 10s)) return false;
                        heartbeatAt = now();
                        sender.send(kName, channel::alive(false, 3600000, 0));
                        if (!waitFor([&] {
                                const auto record = channel::readEngineStatus(runtime(), kName);
                                return record && record->state == EngineRunState::Watching;
                            }, 10s))
                            return false;
                        // Its death of a later second than its last state.
                        std::this_thread::sleep_for(1100ms);
                        const auto status = manager.query(kName);
                        diedAfter = unixSeconds(system_clock::now());
                        ::kill(status->pid, SIGKILL);
                        ::kill(status->keeperPid, SIGKILL);
                        return true;
                    },
                    EngineRunState::Gone, "異常終了", true, true, "", "", "", {0, 0, 0}, {}};

    std::optional<std::int64_t> since, lastHeartbeat, silencedUntil;
    std::map<std::string, std::size_t> alerted;
    auto table = rows;
    table.push_back(death);
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        const bool died = row.state == EngineRunState::Gone;  // of a real engine, on the machine's clock
        if (row.newSince && since && !died) clock.advance(1100ms);  // a since of its own is of a later second
        ASSERT_TRUE(row.act()) << journal();

        // The one expected row: since, heartbeat and silence from the record,
        // which must have moved with the step and only then.
        std::optional<EngineStatus> record;
        ASSERT_TRUE(waitFor([&] { return (record = channel::readEngineStatus(runtime(), kName)) && record->state == row.state; }))
            << journal();
        ASSERT_TRUE(record->since) << journal();
        const std::int64_t recordSince = unixSeconds(*record->since);
        if (died) {
            // Gone since its death was seen, which every view sees within the wait below.
        } else if (row.newSince && since) {
            EXPECT_GE(recordSince, *since + 1) << "a new state, a new since";
        } else if (since) {
            EXPECT_EQ(recordSince, since) << "the same state since the step before";
        }
        // The engine dates a heartbeat and a silence's end on its own clock, as it does every since.
        if (row.heartbeat) lastHeartbeat = unixSeconds(heartbeatAt);
        if (died) lastHeartbeat = unixSeconds(record->lastHeartbeat);
        if (row.silencedBy.empty()) silencedUntil.reset();
        else if (!silencedUntil) silencedUntil = unixSeconds(system_clock::time_point(std::chrono::ceil<std::chrono::seconds>(now() + 60s)));
        const auto hangSince = since;  // of a hang this step ended
        since = recordSince;

        Shown expected{"expected"};
        expected.state = channel::runStateName(row.state);
        const system_clock::time_point at = now();
        EngineStatus words;
        words.acknowledgedBy = row.acknowledgedBy;
        if (silencedUntil) words.silencedUntil = system_clock::time_point(std::chrono::seconds(*silencedUntil));
        expected.words = channel::stateColumnText(row.state, words, at);
        EXPECT_TRUE(expected.words->starts_with(row.words)) << *expected.words;
        expected.machine = kMachine;
        if (!died) expected.since = since;
        expected.lastHeartbeat = lastHeartbeat;
        expected.heartbeatText =
            lastHeartbeat ? journalTime(system_clock::time_point(std::chrono::seconds(*lastHeartbeat))) : std::string();
        expected.silencedUntil = silencedUntil;
        expected.silencedBy = row.silencedBy;
        expected.silenceReason = row.silenceReason;
        expected.acknowledgedBy = row.acknowledgedBy;
        expected.acknowledged = !row.acknowledgedBy.empty();
        expected.counts = row.counts;

        std::vector<Shown> shown;
        // The broker's views come a moment later: compared once every view has the step's state.
        Shown step{"the step"};
        step.state = expected.state;
        step.counts = expected.counts;
        step.silencedBy = expected.silencedBy;
        step.silencedUntil = expected.silencedUntil;
        step.acknowledged = expected.acknowledged;
        waitFor([&] { return differences(shown = views(), step).empty(); }, 15s);
        std::string all = describe(expected);
        for (const Shown& view : shown) all += describe(view);
        std::string disagree;
        for (const std::string& difference : differences(shown, expected)) disagree += difference + "\n";
        if (died) {
            const std::int64_t seen = unixSeconds(system_clock::now());
            for (const Shown& view : shown)
                if (view.view.find("remote") != std::string::npos && view.since &&
                    (!*view.since || **view.since < *diedAfter || **view.since > seen))
                    disagree += view.view + ": since, not when its death was seen\n";
        }
        EXPECT_EQ(disagree, "") << all;

        // The alerts of the step, posted and mailed, say the same.
        for (const Alert& alert : row.alerts) {
            SCOPED_TRACE(alert.kind);
            const std::size_t n = ++alerted[alert.kind];
            ASSERT_TRUE(postsOf(alert.kind, n)) << journal();
            const std::string post = postsWith("\"alert\":\"" + alert.kind + "\"")[n - 1];
            const std::string subject = alert.subject + ": " + kApplication + " (" + kMachine + ")";
            EXPECT_EQ(member(post, "subject"), subject) << post;
            EXPECT_EQ(member(post, "machine"), kMachine) << post;
            EXPECT_EQ(member(post, "id"), kName) << post;
            // A hang's alerts date it from the hang's start, the since every view shows.
            if (channel::isNotAnswering(row.state)) {
                EXPECT_EQ(isoMember(post, "since"), since) << post;
            }
            if (alert.kind.starts_with("recovered")) {
                EXPECT_EQ(isoMember(post, "since"), hangSince) << post;
                EXPECT_EQ(member(post, "restarted"), alert.kind == "recovered" ? "false" : "true") << post;
            }
            if (!row.acknowledgedBy.empty()) {
                EXPECT_EQ(member(post, "acknowledged_by"), row.acknowledgedBy) << post;
            }
            if (alert.mailTo.empty()) continue;
            EXPECT_TRUE(waitFor([&] {
                for (int m = 1; m <= smtp.messageCount(); ++m)
                    if (smtp.recorded(m, "rcpt") == alert.mailTo && mailText(m).find("Subject: " + subject) != std::string::npos)
                        return true;
                return false;
            }, 10s)) << "a mail to " << alert.mailTo << " headed " << subject;
        }
        std::size_t posted = 0;
        for (const auto& [kind, count] : alerted) posted += count;
        EXPECT_EQ(receiver.count(), posted) << "no alert the row does not name";
    }
}

}  // namespace
}  // namespace tolvar::web
