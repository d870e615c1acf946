// tolvar-web's cores: the metrics text, push requests, the page and its
// events, the listen address, and the status as it changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>

#include "channel/channel.h"
#include "monitor/web/connection_places.h"
#include "monitor/web/listen_address.h"
#include "monitor/web/metrics_text.h"
#include "monitor/web/push_desk.h"
#include "monitor/web/status_feed.h"
#include "monitor/web/status_page.h"
#include "monitor/web/stored_push.h"
#include "platform/ansi_text.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"
#include "settings/clsLog.h"
#include "tests/support/settings_xml.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::web {
namespace {

using namespace std::chrono_literals;
using channel::EngineRunState;
using channel::EngineStatus;

// Every counter gets its own nonzero value (2, 1, 1, 3, 4, 5), so each metric's sample can be told
// apart in the rendered text. The heartbeat lies a fixed number of seconds after the epoch.
EngineStatus engine(EngineRunState state) {
    EngineStatus engine;
    engine.state = state;
    engine.id = "TOLVARAPP0001";
    engine.lastHeartbeat = std::chrono::system_clock::time_point(1765600000s);
    engine.hangs = 2;
    engine.recoveries = 1;
    engine.restarts = 1;
    engine.mails = 3;
    engine.mailFailures = 4;
    engine.webhookFailures = 5;
    return engine;
}

// The search starts again one character after each match, so overlapping matches are counted too;
// a count of exactly 1 proves a line is neither missing nor repeated.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A backslash is doubled, a double quote gets a backslash and a newline becomes \n. Tabs and
// non-ASCII text pass through unchanged.
TEST(WebMetrics, EscapesLabelValuesAsTheFormatSays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"受注", "受注"}, {"a\\b", "a\\\\b"}, {"say \"hi\"", "say \\\"hi\\\""}, {"two\nlines", "two\\nlines"}, {"tab\tok", "tab\tok"}};
    for (const auto& [value, escaped] : cases) EXPECT_EQ(escapeLabelValue(value), escaped) << value;
}

TEST(WebMetrics, EachFamilyOnceAndASamplePerApplicationWithItsLabels) {
    // The third application has no engine status at all, which tests the "none" state and the
    // counters that are left out.
    const std::vector<AppStatus> apps = {
        {"TOLVARAPP0001", "受注 \"本番\"", engine(EngineRunState::Watching)},
        {"TOLVARAPP0002", "在庫", engine(EngineRunState::Hung)},
        {"TOLVARAPP0003", "未起動", std::nullopt},
    };
    // The 7 is the count of rejected pushes, which comes out as one sample without labels.
    const std::string text = renderMetrics(apps, 7);
    for (const char* family : {"tolvar_application_up", "tolvar_engine_state", "tolvar_last_heartbeat_timestamp_seconds", "tolvar_hangs_total",
                               "tolvar_recoveries_total", "tolvar_restarts_total", "tolvar_mails_sent_total",
                               "tolvar_mail_failures_total", "tolvar_webhook_failures_total",
                               "tolvar_web_push_rejected_total"}) {
        // The trailing space keeps a family from matching another family whose name begins with
        // it. Each family has one HELP line and one TYPE line, however many applications there
        // are.
        EXPECT_EQ(occurrences(text, std::string("# HELP ") + family + ' '), 1u) << family;
        EXPECT_EQ(occurrences(text, std::string("# TYPE ") + family + ' '), 1u) << family;
    }
    // up is 1 only for a watching engine; both the hung engine and the missing one give 0.
    // engine_state carries the state as a label with the value 1, and "none" when there is no
    // engine. Each counter copies the engine's field of the same meaning.
    for (const char* sample : {
             "tolvar_application_up{id=\"TOLVARAPP0001\",name=\"受注 \\\"本番\\\"\"} 1\n",
             "tolvar_application_up{id=\"TOLVARAPP0002\",name=\"在庫\"} 0\n",
             "tolvar_application_up{id=\"TOLVARAPP0003\",name=\"未起動\"} 0\n",
             "tolvar_engine_state{id=\"TOLVARAPP0001\",name=\"受注 \\\"本番\\\"\",state=\"watching\"} 1\n",
             "tolvar_engine_state{id=\"TOLVARAPP0002\",name=\"在庫\",state=\"hung\"} 1\n",
             "tolvar_engine_state{id=\"TOLVARAPP0003\",name=\"未起動\",state=\"none\"} 1\n",
             "tolvar_last_heartbeat_timestamp_seconds{id=\"TOLVARAPP0002\",name=\"在庫\"} 1765600000\n",
             "tolvar_hangs_total{id=\"TOLVARAPP0002\",name=\"在庫\"} 2\n",
             "tolvar_recoveries_total{id=\"TOLVARAPP0002\",name=\"在庫\"} 1\n",
             "tolvar_restarts_total{id=\"TOLVARAPP0002\",name=\"在庫\"} 1\n",
             "tolvar_mails_sent_total{id=\"TOLVARAPP0002\",name=\"在庫\"} 3\n",
             "tolvar_mail_failures_total{id=\"TOLVARAPP0002\",name=\"在庫\"} 4\n",
             "tolvar_webhook_failures_total{id=\"TOLVARAPP0002\",name=\"在庫\"} 5\n",
             "# TYPE tolvar_hangs_total counter\n",
             "# TYPE tolvar_application_up gauge\n",
             "tolvar_web_push_rejected_total 7\n",
         })
        EXPECT_EQ(occurrences(text, sample), 1u) << sample << text;
    // No engine has run: nothing to count yet.
    EXPECT_EQ(text.find("tolvar_hangs_total{id=\"TOLVARAPP0003\""), std::string::npos);
    // The last sample line is also ended by a newline.
    EXPECT_EQ(text.back(), '\n');
    // HELP and TYPE come before the family's samples.
    EXPECT_LT(text.find("# TYPE tolvar_hangs_total"), text.find("tolvar_hangs_total{"));
}

TEST(WebPush, ReadsTheHeartbeatsValuesOrSaysWhichIsWrong) {
    struct Case {
        std::map<std::string, std::string> query;
        std::optional<PushHeartbeat> heartbeat;
        std::string error;
    };
    // action must be exactly 0 or 1. unstable and reboot must be plain decimal numbers with no
    // sign or unit, from 0 up to 4294967295. 4294967296 does not fit in 32 bits and is refused,
    // and so are an empty value and a missing value. The error begins with the name of the value
    // that is wrong.
    const std::vector<Case> cases = {
        {{{"action", "1"}, {"unstable", "180000"}, {"reboot", "600000"}}, PushHeartbeat{true, 180000, 600000}, ""},
        {{{"action", "0"}, {"unstable", "0"}, {"reboot", "4294967295"}}, PushHeartbeat{false, 0, 4294967295u}, ""},
        {{{"unstable", "1"}, {"reboot", "1"}}, std::nullopt, "action"},
        {{{"action", "2"}, {"unstable", "1"}, {"reboot", "1"}}, std::nullopt, "action"},
        {{{"action", "1"}, {"reboot", "1"}}, std::nullopt, "unstable"},
        {{{"action", "1"}, {"unstable", ""}, {"reboot", "1"}}, std::nullopt, "unstable"},
        {{{"action", "1"}, {"unstable", "-5"}, {"reboot", "1"}}, std::nullopt, "unstable"},
        {{{"action", "1"}, {"unstable", "+5"}, {"reboot", "1"}}, std::nullopt, "unstable"},
        {{{"action", "1"}, {"unstable", "12ms"}, {"reboot", "1"}}, std::nullopt, "unstable"},
        {{{"action", "1"}, {"unstable", "1"}, {"reboot", "4294967296"}}, std::nullopt, "reboot"},
        {{{"action", "1"}, {"unstable", "1"}}, std::nullopt, "reboot"},
    };
    for (const Case& c : cases) {
        // parsePushValues sees the query only through this callback, which returns nothing for an
        // argument that is absent.
        const PushValues values = parsePushValues([&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.query.find(std::string(name));
            if (found == c.query.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(values.heartbeat, c.heartbeat) << values.error;
        // rfind at position 0 is a starts-with test. With an empty expected error it always holds,
        // so the good cases check only the heartbeat.
        EXPECT_EQ(values.error.rfind(c.error, 0), 0u) << values.error;
        if (!c.heartbeat) {
            // A refused push always comes with an error text.
            EXPECT_NE(values.error, "");
        }
    }
}

TEST(WebPush, FindsTheTokenInThePushPathOnly) {
    struct Case {
        std::string path;
        std::optional<std::string> target;
        std::string token;
        bool failure = false;
    };
    // Only "/push/" followed by one non-empty token, and optionally "/fail", is accepted. A token
    // that is itself "fail" stays a token, and "fail/fail" is a failure of that token. Extra
    // segments, a trailing slash, "failed", an empty token and other prefixes give nothing.
    const std::vector<Case> cases = {
        {"/push/abc123", "abc123", "abc123"}, {"/push/abc123/fail", "abc123/fail", "abc123", true},
        {"/push/fail", "fail", "fail"},       {"/push/fail/fail", "fail/fail", "fail", true},
        {"/push/", std::nullopt, ""},             {"/push", std::nullopt, ""},
        {"/push//fail", std::nullopt, ""},        {"/push/a/b", std::nullopt, ""},
        {"/push/a/fail/", std::nullopt, ""},      {"/push/a/b/fail", std::nullopt, ""},
        {"/push/a/failed", std::nullopt, ""},     {"/pushx/a", std::nullopt, ""},
        {"/metrics", std::nullopt, ""}};
    for (const Case& c : cases) {
        const auto found = pushTokenOfPath(c.path);
        // Converted to an optional string so it can be compared with the expected target.
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.target) << c.path;
        if (!found) continue;
        EXPECT_EQ(pushTargetOf(*found).token, c.token) << c.path;
        EXPECT_EQ(pushTargetOf(*found).failure, c.failure) << c.path;
    }
}

// The source wizard's values as a push without values sends them, a week at most.
TEST(WebPush, StoredValuesMakeTheHeartbeatTheWizardWouldWrite) {
    struct Case {
        StoredPush stored;
        std::optional<PushHeartbeat> heartbeat;
        std::string error;  // a part of what is thrown
    };
    // A StoredPush holds unstable minutes, restart minutes and action, in that order. For {3, 10,
    // 1}: 3 × 60000 = 180000 ms and 10 × 60000 = 600000 ms, and action 1 gives true. Restart
    // minutes and action left unset give 0 and false. 10080 minutes, one week, gives 604800000 ms.
    // Without unstable minutes there is no heartbeat and nothing is thrown.
    const std::vector<Case> cases = {
        {{3, 10, 1}, PushHeartbeat{true, 180000, 600000}, ""},
        {{3, std::nullopt, std::nullopt}, PushHeartbeat{false, 180000, 0}, ""},
        {{10080, 10080, 0}, PushHeartbeat{false, 604800000u, 604800000u}, ""},
        {{std::nullopt, 10, 1}, std::nullopt, ""},
        {{0, 10, 1}, std::nullopt, "PushUnstableMinutes 0 is out of its range, 1 to 10080"},
        // Minutes whose milliseconds would not fit the heartbeat's 32 bits.
        {{71583, 0, 0}, std::nullopt, "PushUnstableMinutes 71583"},
        {{3, 4294967295u, 0}, std::nullopt, "PushRestartMinutes 4294967295"},
        {{3, 10, 2}, std::nullopt, "PushAction 2 is out of its range, 0 to 1"},
    };
    for (const Case& c : cases) {
        // An empty expected error means heartbeatOf must return normally.
        if (c.error.empty()) {
            EXPECT_EQ(heartbeatOf(c.stored), c.heartbeat);
            continue;
        }
        try {
            heartbeatOf(c.stored);
            // Reached only if heartbeatOf threw nothing.
            ADD_FAILURE() << c.error;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
}

TEST(WebPush, StoredValuesLiveUnderTheApplicationsKey) {
    tolvar::testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    // An application with nothing stored reads back as a StoredPush with every field empty.
    EXPECT_EQ(readStoredPush(machine, 7), StoredPush{});
    writeStoredPush(machine, 7, {3, 10, 1});
    writeStoredPush(machine, 7, {std::nullopt, 20, std::nullopt});  // only what is set changes
    EXPECT_EQ(readStoredPush(machine, 7), (StoredPush{3, 20, 1}));
    // The values live under the application's number padded to four digits (7 gives "0007"), and
    // restart minutes is stored as a DWORD.
    EXPECT_EQ(machine.getDWord("SOFTWARE\\TARN\\TOLVAR\\Applications\\0007", "PushRestartMinutes"), 20u);
    // Writing for application 7 leaves application 8's key untouched.
    EXPECT_EQ(readStoredPush(machine, 8), StoredPush{});
}

// Who gives way when every place is taken: a connection that owes its
// request, of the address holding the most places, the oldest first; never
// one at work; the newcomer itself when all others are.
TEST(ConnectionPlacesTest, ANewcomerTakesThePlaceOfTheOldestIdleConnectionOfTheLargestHolder) {
    ConnectionPlaces places(4);
    EXPECT_EQ(places.open(10, "a"), -1);
    EXPECT_EQ(places.open(11, "a"), -1);
    EXPECT_EQ(places.open(12, "a"), -1);
    EXPECT_EQ(places.open(20, "b"), -1);
    EXPECT_EQ(places.open(30, "c"), 10) << "a holds the most; 10 owes the longest";
    places.owing(11, false);  // its request came
    EXPECT_EQ(places.open(31, "c"), 12);
    places.owing(11, true);   // its answer ended: it may send the next, and is the newest to owe
    EXPECT_EQ(places.open(32, "c"), 30) << "c now holds the most";
    places.close(11);
    // Closing 11 frees a place, so no one has to give way.
    EXPECT_EQ(places.open(40, "d"), -1);

    ConnectionPlaces busy(2);
    busy.open(1, "a");
    busy.open(2, "a");
    busy.owing(1, false);
    busy.owing(2, false);
    // Both held connections are at work, so the newcomer is refused. Since 3 never took a place, 4
    // is refused too, and closing 1 leaves a free place for 5.
    EXPECT_EQ(busy.open(3, "b"), 3) << "nobody else may go";
    EXPECT_EQ(busy.open(4, "b"), 4);
    busy.close(1);
    EXPECT_EQ(busy.open(5, "b"), -1);
}

class PushDeskTest : public ::testing::Test {
protected:
    // The desk's four callbacks are: the token lookup, where only "right" names an application;
    // the stored-values reader; the sender; and the journal. The sender is also called from the
    // desk's own thread when it retries, so sent is guarded by a mutex and the engine counts are
    // atomic.
    PushDesk desk{[this](std::string_view token) -> std::optional<std::string> {
                      ++lookups;
                      if (token == "right") return std::string("TOLVARAPP0001");
                      return std::nullopt;
                  },
                  [this](const std::string&) -> std::optional<PushHeartbeat> {
                      if (storeBroken) throw std::runtime_error("PushAction 7 is out of its range");
                      return stored;
                  },
                  [this](const std::string& id, const channel::Message& message) {
                      std::lock_guard lock(sentMutex);
                      // The message is recorded before the sender may throw, so a send that failed
                      // still shows in sent.
                      sent.emplace_back(id, message);
                      if (failing) throw std::runtime_error("refused");
                      // The sender reports how many engines took the message and how many were
                      // busy, from the fixture's counters.
                      return Handed{engines, busy};
                  },
                  [this](const std::string& line) { logged.push_back(line); }};
    int lookups = 0;
    std::atomic<int> engines = 1, busy = 0;
    std::mutex sentMutex;
    bool failing = false;
    std::optional<PushHeartbeat> stored;
    bool storeBroken = false;
    std::vector<std::pair<std::string, channel::Message>> sent;
    std::vector<std::string> logged;

    static ArgumentOf query(std::map<std::string, std::string> arguments) {
        return [arguments](std::string_view name) -> std::optional<std::string> {
            const auto found = arguments.find(std::string(name));
            if (found == arguments.end()) return std::nullopt;
            return found->second;
        };
    }
    // A complete push with the given action, 1500 ms unstable and 0 reboot.
    static ArgumentOf query(std::string action) {
        return query({{"action", action}, {"unstable", "1500"}, {"reboot", "0"}});
    }
};

TEST_F(PushDeskTest, AWrongTokenIsAnUnknownPathAndCountedWhateverItsValues) {
    // Two targets times three queries makes six pushes. Each one looks up its token once and
    // counts as a rejection, whatever its values, and none of them is sent.
    for (const char* target : {"wrong", "wrong/fail"}) {
        for (const char* action : {"1", "bad"}) {
            const HttpAnswer answer = desk.take(target, query(action));
            EXPECT_EQ(answer, notFound());
        }
        EXPECT_EQ(desk.take(target, query(std::map<std::string, std::string>{})), notFound());
    }
    EXPECT_EQ(desk.rejected(), 6u);
    EXPECT_EQ(lookups, 6);
    EXPECT_TRUE(sent.empty());
}

TEST_F(PushDeskTest, ARightTokenHandsTheHeartbeatToTheEngineOrSaysWhyNot) {
    EXPECT_EQ(desk.take("right", query("1")).status, 200);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "TOLVARAPP0001");
    // action 1, unstable 1500 and reboot 0 become exactly this alive message.
    EXPECT_EQ(sent[0].second, channel::alive(true, 1500, 0));

    const HttpAnswer bad = desk.take("right", query("7"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "action must be 0 or 1\n");

    // With no engine taking the message, the pusher is told so by name.
    engines = 0;
    const HttpAnswer none = desk.take("right", query("0"));
    EXPECT_EQ(none.status, 503);
    EXPECT_EQ(none.body, "no engine listens for TOLVARAPP0001\n");

    failing = true;
    // A throwing sender gives 503 and writes its text to the journal once. rejected stays 0
    // because only unknown tokens are counted.
    EXPECT_EQ(desk.take("right", query("0")).status, 503);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("refused"), std::string::npos);
    EXPECT_EQ(desk.rejected(), 0u);
}

// A burst of pushes fills the engine's queue: the pusher hears that the
// engine is busy (it used to hear that none listens), and the newest
// heartbeat reaches the engine once it takes messages again; one that a
// later heartbeat overtook is not sent again.
TEST_F(PushDeskTest, ABusyEngineIsSaidBusyAndGetsTheNewestHeartbeatLater) {
    // No engine took the message and one was busy, so the answer is "busy" with a one-second
    // Retry-After, not "no engine".
    engines = 0;
    busy = 1;
    const HttpAnswer first = desk.take("right", query("0"));
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.body, "the engine of TOLVARAPP0001 is busy: try again in a moment\n");
    EXPECT_EQ(first.retryAfterSeconds, 1);
    EXPECT_EQ(desk.take("right", query("1")).status, 503);
    const HttpAnswer failure = desk.take("right/fail", query(std::map<std::string, std::string>{}));
    EXPECT_EQ(failure.status, 503) << "a failure is the pusher's to send again";
    EXPECT_EQ(desk.heartbeatsWaiting(), 1u);

    // Still busy: tried again and again, kept.
    auto sentCount = [&] {
        std::lock_guard lock(sentMutex);
        return sent.size();
    };
    // Six sends from three pushes: the desk resends the waiting heartbeat on its own while the
    // engine stays busy.
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return sentCount() >= 6; }, 10s));
    EXPECT_EQ(desk.heartbeatsWaiting(), 1u);
    busy = 0;
    engines = 1;
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return desk.heartbeatsWaiting() == 0; }, 10s));
    {
        std::lock_guard lock(sentMutex);
        EXPECT_EQ(sent.back().second, channel::alive(true, 1500, 0)) << "the newest";
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::pair(std::string("TOLVARAPP0001"), channel::failed())), 1)
            << "a failure is not sent again";
    }

    // Overtaken: a heartbeat that got through after it.
    engines = 0;
    busy = 1;
    EXPECT_EQ(desk.take("right", query("0")).status, 503);
    engines = 1;
    busy = 0;
    EXPECT_EQ(desk.take("right", query("1")).status, 200);
    EXPECT_EQ(desk.heartbeatsWaiting(), 0u);

    // No engine at all: said so, and nothing kept.
    engines = 0;
    EXPECT_EQ(desk.take("right", query("0")).body, "no engine listens for TOLVARAPP0001\n");
    EXPECT_EQ(desk.heartbeatsWaiting(), 0u);
}

// The same on a real channel: an engine that takes nothing for a moment
// while a burst of 1 000 pushes comes. Each is answered OK or busy, never
// "no engine listens", and once the engine reads again the last heartbeat
// it gets is the burst's last.
TEST(PushDeskChannelTest, ABurstAtAnEngineThatReadsNothingIsBusyAndItsLastHeartbeatArrives) {
    testing::TempDir dir;
    // The engine listener is drained only when the test calls receive, so its queue fills during
    // the burst.
    channel::Listener engine("TOLVARAPP0001", dir.path(), {}, channel::ListenerRole::Engine, channel::ListenerDrain::Caller);
    channel::Sender sender(dir.path());
    std::mutex senderMutex;  // the pushes' thread and the desk's own
    // Every token names the application and nothing is stored. The sender reports the channel's
    // engine count and dropped count as taken and busy.
    PushDesk desk([](std::string_view) { return std::optional<std::string>("TOLVARAPP0001"); },
                  [](const std::string&) { return std::optional<PushHeartbeat>(); },
                  [&](const std::string& id, const channel::Message& message) {
                      std::lock_guard lock(senderMutex);
                      const channel::SendReport report = sender.send(id, message);
                      return Handed{report.engines, report.dropped};
                  },
                  [](const std::string&) {});
    std::map<int, int> statuses;
    constexpr int kBurst = 1000;
    // Each push carries a distinct unstable value, 1001 to 2000, so the engine's last heartbeat
    // can be identified.
    for (int push = 1; push <= kBurst; ++push) {
        const HttpAnswer answer = desk.take(
            "token", [&](std::string_view name) -> std::optional<std::string> {
                if (name == "action") return "0";
                if (name == "unstable") return std::to_string(1000 + push);
                if (name == "reboot") return "0";
                return std::nullopt;
            });
        ++statuses[answer.status];
        // The body must not begin with "no engine": a full queue reads as busy.
        EXPECT_NE(answer.body.find("no engine"), 0u) << push;
    }
    // Printed for information; how many pushes get OK depends on the channel's queue size.
    std::cout << "[ measured ] of " << kBurst << " pushes at an engine reading nothing: " << statuses[200] << " OK, "
              << statuses[503] << " busy\n";
    EXPECT_GT(statuses[503], 0) << "the engine's queue never filled";
    EXPECT_EQ(statuses[200] + statuses[503], kBurst);

    // The engine reads again: whatever it missed, the last it gets is the newest.
    std::optional<channel::Message> last;
    EXPECT_TRUE(tolvar::testing::waitFor(
        [&] {
            // Drains everything queued and keeps the last Alive. It polls until that is the
            // burst's final value, 2000, and the desk holds nothing more, because the waiting
            // heartbeat may arrive after the earlier ones have been read.
            while (auto message = engine.receive())
                if (message->kind == channel::MessageKind::Alive) last = message;
            return last && last->unstableMs == 1000 + kBurst && desk.heartbeatsWaiting() == 0;
        },
        10s));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->unstableMs, 1000u + kBurst);
}

// A push that names none of the values takes the stored ones; one that names
// some is read as before, so a half-given push is never filled in silently.
TEST_F(PushDeskTest, APushWithoutValuesTakesTheStoredOnes) {
    stored = PushHeartbeat{true, 180000, 600000};
    struct Case {
        std::map<std::string, std::string> query;
        int status;
        std::optional<channel::Message> sent;
        std::string body;  // its start
    };
    // The cases are an empty query; arguments the desk does not read, which do not count as naming
    // values; full values, which override the stored ones; and a partial push, which is refused
    // rather than completed from the store.
    const std::vector<Case> cases = {
        {{}, 200, channel::alive(true, 180000, 600000), "OK\n"},
        // A peer's client adds its own arguments.
        {{{"status", "up"}, {"msg", "OK"}, {"ping", ""}}, 200, channel::alive(true, 180000, 600000), "OK\n"},
        {{{"action", "0"}, {"unstable", "1000"}, {"reboot", "0"}}, 200, channel::alive(false, 1000, 0), "OK\n"},
        {{{"unstable", "1000"}}, 400, std::nullopt, "action must be 0 or 1"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so the comparison sees only this case's message.
        sent.clear();
        const HttpAnswer answer = desk.take("right", query(c.query));
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.body.rfind(c.body, 0), 0u) << answer.body;
        EXPECT_EQ(sent.empty() ? std::nullopt : std::optional(sent.back().second), c.sent) << answer.body;
    }

    sent.clear();
    stored.reset();
    // With nothing stored and nothing given, the answer tells how to store values for this
    // application.
    const HttpAnswer none = desk.take("right", query(std::map<std::string, std::string>{}));
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(none.body, "no push values are stored for TOLVARAPP0001: give action, unstable and reboot, or store them "
                         "with tolvar-web token TOLVARAPP0001 --unstable MIN --restart MIN --action 0|1\n");
    storeBroken = true;
    // A reader that throws gives 503. The exception text goes only to the journal, and nothing is
    // sent.
    const HttpAnswer broken = desk.take("right", query(std::map<std::string, std::string>{}));
    EXPECT_EQ(broken.status, 503);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("PushAction 7"), std::string::npos) << logged[0];
    EXPECT_EQ(broken.body.find("PushAction"), std::string::npos) << "the registry's words stay in the journal";
    EXPECT_TRUE(sent.empty()) << "nothing sent without values";
}

TEST_F(PushDeskTest, AFailureIsSentAtOnceWhateverTheValues) {
    // Set so that any read of the stored values would show up; a failure must not need them.
    storeBroken = true;  // not read for a failure
    for (const auto& arguments : {ArgumentOf(query("1")), query("bad"), query(std::map<std::string, std::string>{})}) {
        sent.clear();
        EXPECT_EQ(desk.take("right/fail", arguments), (HttpAnswer{200, "text/plain; charset=utf-8", "OK\n"}));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], std::make_pair(std::string("TOLVARAPP0001"), channel::failed()));
    }
    // What the job says goes with it, if it is text the channel carries.
    const struct {
        std::string msg;
        int status;
    } texts[] = {{"backup: disk full\tsee /var/log", 200}, {"", 200}, {std::string(1000, 'x'), 200},
                 {std::string(1001, 'x'), 400}, {"\xff\xfe", 400}, {std::string("a\0b", 3), 400}};
    for (const auto& c : texts) {
        sent.clear();
        const HttpAnswer answer = desk.take("right/fail", query({{"msg", c.msg}}));
        EXPECT_EQ(answer.status, c.status) << c.msg.substr(0, 20) << " " << answer.body;
        if (c.status == 200) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].second, channel::failed(c.msg));
        } else {
            EXPECT_EQ(answer.body, "msg must be UTF-8 text of at most 1000 bytes\n");
            EXPECT_TRUE(sent.empty());
        }
    }
    engines = 0;
    // A failure with no engine listening gets the same answer as a heartbeat would.
    EXPECT_EQ(desk.take("right/fail", query("1")).body, "no engine listens for TOLVARAPP0001\n");
    // Nothing in this test reached the journal, the no-engine answer included.
    EXPECT_TRUE(logged.empty());
}

TEST(WebListen, TakesNumericAddressesWithAPort) {
    // Only numeric hosts are accepted, with IPv6 in brackets, and the port must be 1 to 65535.
    // Host names, missing, zero or trailing-garbage ports, an unbracketed IPv6 address and a
    // missing host are refused, which the family 0 marks.
    const std::vector<std::pair<std::string, int>> cases = {  // family, 0: refused
        {"127.0.0.1:8090", AF_INET}, {"0.0.0.0:80", AF_INET}, {"[::1]:8090", AF_INET6}, {"[::]:65535", AF_INET6},
        {"127.0.0.1", 0}, {"127.0.0.1:", 0}, {"127.0.0.1:0", 0}, {"127.0.0.1:65536", 0}, {"127.0.0.1:80x", 0},
        {"localhost:8090", 0}, {"::1:8090", 0}, {"[::1]", 0}, {":8090", 0}, {"", 0}};
    for (const auto& [text, family] : cases) {
        const auto address = parseListenAddress(text);
        EXPECT_EQ(address ? address->address.ss_family : 0, family) << text;
    }
    const auto v4 = parseListenAddress("127.0.0.1:8090");
    // The port is stored in network byte order, so ntohs gives back 8090.
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in&>(v4->address).sin_port), 8090);
}

TEST(WebPage, NamesEachStateInTheConsolesWords) {
    const std::vector<std::pair<std::optional<EngineRunState>, std::string>> cases = {
        {std::nullopt, "停止中"}, {EngineRunState::Waiting, "応答待ち"}, {EngineRunState::Watching, "監視中"},
        {EngineRunState::Hung, "応答なし"}, {EngineRunState::RestartPending, "再起動待ち"},
        {EngineRunState::Restarted, "再起動後の応答待ち"}, {EngineRunState::Stopped, "停止中"},
        {EngineRunState::Gone, "異常終了"}};
    for (const auto& [state, text] : cases) {
        AppStatus app{"TOLVARAPP0001", "受注", {}};
        // Without a state the application keeps its empty engine, which shows the same text as
        // Stopped.
        if (state) app.engine = engine(*state);
        EXPECT_EQ(stateText(app), text);
        EXPECT_NE(renderStatusPage({app}).find("<td class=\"state\">" + text + "</td>"), std::string::npos);
    }
}

TEST(WebPage, ShowsEveryApplicationWithoutScriptAndEscapesItsTexts) {
    const std::vector<AppStatus> apps = {
        {"TOLVARAPP0001", "<b>受注</b> & \"在庫\"", engine(EngineRunState::Hung)},
        {"TOLVARAPP0002", "<script>x</script>", std::nullopt}};
    const std::string page = renderStatusPage(apps);
    // A hung row is marked with state-hung and down and gets a cross. A row without an engine has
    // state-none, no down and a different mark.
    EXPECT_NE(page.find("<tr id=\"app-TOLVARAPP0001\" class=\"state-hung down\"><td class=\"mark\" aria-hidden=\"true\">✖</td>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<tr id=\"app-TOLVARAPP0002\" class=\"state-none\"><td class=\"mark\" aria-hidden=\"true\">・</td>"),
              std::string::npos)
        << page;
    // &, <, > and " in names are escaped in the page, so the name's script tag never appears raw.
    EXPECT_NE(page.find("&lt;b&gt;受注&lt;/b&gt; &amp; &quot;在庫&quot;"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"name\">&lt;script&gt;x&lt;/script&gt;</td>"), std::string::npos);
    EXPECT_EQ(page.find("<script>x"), std::string::npos);
    // The last heartbeat is shown in the journal's time format.
    EXPECT_NE(page.find(journalTime(*apps[0].engine->lastHeartbeat)), std::string::npos);
    EXPECT_NE(page.find("<html lang=\"ja\">"), std::string::npos);
    EXPECT_NE(renderStatusPage({}).find("監視するｱﾌﾟﾘｹｰｼｮﾝはありません。"), std::string::npos);
}

TEST(WebPage, AnEventIsTheRowsStateAsJson) {
    AppStatus app{"TOLVARAPP0001", "受注\n\"本番\"", engine(EngineRunState::Watching)};
    const std::string stamp = journalTime(*app.engine->lastHeartbeat);
    // since, 24-hour uptime, and a bar of kBarSegments characters of 1 and 0. 0.99 is written as
    // "99.0%", with one decimal.
    const LocalHistory history{1765600000, 0.99, std::string(kBarSegments - 1, '1') + "0"};
    EXPECT_EQ(rowEventJson(localRow(app, "web-01", &history)),
              "{\"key\":\"TOLVARAPP0001\",\"machine\":\"web-01\",\"id\":\"TOLVARAPP0001\",\"name\":\"受注\\n\\\"本番\\\"\","
              "\"state\":\"watching\",\"state_text\":\"監視中\",\"down\":0,\"up\":1,\"since\":1765600000,"
              "\"last_heartbeat\":\"" + stamp + "\",\"silenced_until\":null,\"acknowledged\":false,"
              "\"uptime_24h\":\"99.0%\",\"bar\":\"" + history.bar + "\"}");
    app.engine.reset();
    // With no engine and no history, up is 0, since is null and last_heartbeat is empty, and the
    // uptime_24h and bar keys are left out altogether.
    EXPECT_EQ(rowEventJson(localRow(app, "web-01", nullptr)),
              "{\"key\":\"TOLVARAPP0001\",\"machine\":\"web-01\",\"id\":\"TOLVARAPP0001\",\"name\":\"受注\\n\\\"本番\\\"\","
              "\"state\":\"none\",\"state_text\":\"停止中\",\"down\":0,\"up\":0,\"since\":null,\"last_heartbeat\":\"\","
              "\"silenced_until\":null,\"acknowledged\":false}");
}

// The page, its events and the API tell a silence and an acknowledgement
// alike, local or of another machine, in the console's words.
TEST(WebPage, ShowsASilenceAndAnAcknowledgementAsTheConsoleAndTheApiDo) {
    const auto now = std::chrono::system_clock::now();
    // Floored to whole seconds so that isoTime of it matches the event's text exactly.
    const auto until = std::chrono::floor<std::chrono::seconds>(now + std::chrono::hours(2));
    channel::EngineStatus silenced = engine(EngineRunState::Hung);
    silenced.silencedUntil = until;
    silenced.silencedBy = "yamada";
    silenced.acknowledgedBy = "山田";
    // A copy whose silence ended a second ago and that has no acknowledgement; it must read as a
    // plain hung state, with null and false.
    channel::EngineStatus over = silenced;
    over.silencedUntil = now - std::chrono::seconds(1);
    over.acknowledgedBy.clear();
    const std::string column = channel::stateColumnText(EngineRunState::Hung, silenced, now);
    ASSERT_NE(column.find("応答なし 保守中 ("), std::string::npos) << column;
    ASSERT_NE(column.find(" まで) 確認済み"), std::string::npos) << column;
    struct Case {
        channel::EngineStatus engine;
        std::string text, silencedUntil, acknowledged;
    };
    const Case cases[] = {{silenced, column, "\"" + isoTime(until) + "\"", "true"}, {over, "応答なし", "null", "false"}};
    for (const Case& c : cases) {
        const AppStatus app{"TOLVARAPP0001", "受注", c.engine};
        const RemoteApp remote{"web-02", "TOLVARAPP0001", c.engine, 0, 1};
        const RemoteMachine machine{"web-02", {channel::BrokerLinkState::Connected, {}}, {}};
        // Both rows are judged at the same moment, now, so the silence is in force or over for
        // both alike.
        for (const RowView& row : {localRow(app, "web-01", nullptr, now), remoteRow(remote, machine, now)}) {
            EXPECT_EQ(row.stateText, c.text);
            const std::string event = rowEventJson(row);
            EXPECT_NE(event.find("\"state_text\":" + jsonString(c.text)), std::string::npos) << event;
            EXPECT_NE(event.find("\"silenced_until\":" + c.silencedUntil + ",\"acknowledged\":" + c.acknowledged),
                      std::string::npos)
                << event;
        }
        EXPECT_EQ(stateText(app, now), c.text);
        EXPECT_NE(renderStatusPage({app}).find("<td class=\"state\">" + c.text + "</td>"), std::string::npos) << c.text;
    }
}

// An installation's settings and runtime folders, with status files that the
// engines' reader of this test reads as JSON.
class WebStatusTest : public ::testing::Test {
protected:
    // Creates the engines' status folder and a settings file for two applications that share a log
    // folder. The second has id 2 and the first keeps the default.
    WebStatusTest() {
        std::filesystem::create_directories(dir.path() / "run" / "engine");
        monitor::testing::AppSpec first, second;
        first.logFolder = second.logFolder = dir.file("log");
        second.id = 2;
        writeAnsiText(settingsFile(), monitor::testing::settingsXml({first, second}));
        std::filesystem::create_directories(dir.path() / "log");
    }
    std::string settingsFile() const { return dir.file("SYSTEM201"); }
    std::filesystem::path statusFile(const std::string& id) const { return dir.path() / "run" / "engine" / (id + ".json"); }
    void writeStatus(const std::string& id, EngineRunState state) {
        EngineStatus status = engine(state);
        status.id = id;
        // Written beside the file and renamed over it, so a reader never sees a half-written
        // status file.
        testing::writeBytes(statusFile(id).string() + ".new", channel::engineStatusJson(status, std::chrono::system_clock::now()));
        std::filesystem::rename(statusFile(id).string() + ".new", statusFile(id));
    }
    StatusSource source() {
        return StatusSource(
            settingsFile(), dir.path() / "run",
            [this](const std::string& id) -> std::optional<EngineStatus> {
                const std::string json = testing::readBytes(statusFile(id).string());
                // A missing or empty status file means no engine for that application.
                return json.empty() ? std::nullopt : channel::parseEngineStatusJson(json);
            },
            [this](const std::string& line) { logged.push_back(line); });
    }

    testing::TempDir dir;
    std::vector<std::string> logged;
};

// Journals name recipients and mail servers' answers, and the page is for
// whoever reaches the port: none of their lines is served.
TEST_F(WebStatusTest, ReadsTheApplicationsAndTheirEnginesAndServesNoJournalLine) {
    // The journal line for application 2 holds a recipient and a server's answer; neither the page
    // nor the row's event may contain the address.
    writeStatus("TOLVARAPP0002", EngineRunState::Hung);
    const std::string line = "2026/12/13 23:25:48\tTOLVARAPP0002\t42\t1\tﾒｰﾙ送信に失敗しました ops@example.com 550";
    writeAnsiText(settings::clsLog().GetCurLogFilePath(dir.file("log"), 0, "TOLVARAPP0002"), line + "\r\n");
    StatusSource status = source();
    const auto apps = status.read();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].id, "TOLVARAPP0001");
    EXPECT_EQ(apps[0].name, "受注");
    // Application 1 has no status file, so it has no engine.
    EXPECT_FALSE(apps[0].engine.has_value());
    EXPECT_EQ(apps[1].engine->state, EngineRunState::Hung);
    for (const std::string& served : {renderStatusPage(apps), rowEventJson(localRow(apps[1], "web-01", nullptr))})
        EXPECT_EQ(served.find("ops@example.com"), std::string::npos) << served;

    // A settings file that cannot be read keeps what was read, said once.
    writeAnsiText(settingsFile() + ".new", "<Tolvar><broken");
    std::filesystem::rename(settingsFile() + ".new", settingsFile());
    EXPECT_EQ(status.read().size(), 2u);
    EXPECT_EQ(status.read().size(), 2u);
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(WebStatusTest, AChangedStatusFileWakesAWaiterAtOnce) {
    writeStatus("TOLVARAPP0001", EngineRunState::Watching);
    // No rescan within the test: only inotify can bring the change.
    StatusFeed feed(source(), [this](const std::string& line) { logged.push_back(line); }, std::chrono::hours(1));
    // followsChanges is false when no change notification could be set up. The reason is the first
    // journal line.
    if (!feed.followsChanges()) GTEST_SKIP() << "no inotify instance left for this account: " << logged.at(0);
    const auto first = feed.current();
    EXPECT_EQ(first->apps[0].engine->state, EngineRunState::Watching);
    // Nothing changes: the waiter sleeps out its time.
    EXPECT_EQ(feed.waitChange(first->version, 300ms)->version, first->version);

    writeStatus("TOLVARAPP0001", EngineRunState::Hung);
    // waitChange returns as soon as the version moves past the one given; 30 seconds is only an
    // upper bound.
    const auto next = feed.waitChange(first->version, 30s);
    EXPECT_EQ(next->apps[0].engine->state, EngineRunState::Hung);
    EXPECT_GT(next->version, first->version);

    feed.stop();
    EXPECT_TRUE(feed.stopped());
    // After stop, no change arrives: the wait ends with the same version.
    EXPECT_EQ(feed.waitChange(next->version, 5s)->version, next->version);
}

}  // namespace
}  // namespace tolvar::web
