// What the people on call get from a real engine on a clock the test moves:
// which machine, when a hang is over, nothing during maintenance, repeats
// until someone is on it, one summary for a flapping application. A webhook
// receiver and a real SMTP server take the alerts.
#include <gtest/gtest.h>

#include <algorithm>

#include "monitor/core/engine_status.h"
#include "tests/support/webhook_receiver.h"
#include "tests/support/engine_test_base.h"
#include "tests/support/engine_thread.h"
#include "tests/support/manual_engine_clock.h"
#include "settings/registry_names.h"
#include "tests/support/mqtt_broker.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using testing::kName;
using tolvar::testing::waitFor;

// Runs a real engine in a thread on a manual clock; its alerts go to a local webhook receiver and
// to the base fixture's SMTP server.
class EngineAlerts : public testing::EngineTestBase {
protected:
    // Every engine of this fixture names its machine alpha and posts to the receiver, and the
    // settings exist before any engine starts, so its first read already has them.
    EngineAlerts() {
        setRegistry("MachineName", "alpha");
        app.webhooks = {receiver.url()};
        writeSettings({app});
    }

    // Retries of mails and of webhooks both start at 20 ms, so a failed send is tried again
    // quickly. The outbox lives under the test folder, so engines running side by side can each be
    // given their own.
    EngineContext context(const Registry& store, const std::filesystem::path& run, EngineClock& engineClock,
                          const std::string& outbox) const {
        RetryPolicy retry;
        retry.firstWait = 20ms;
        EngineContext made{store.databasePath(), (dir.path() / "app/").string(), run, engineClock, retry, {}, {},
                           dir.path() / outbox};
        made.webhookRetry = retry;
        return made;
    }
    void startEngine() {
        // Waits for the start line in the journal and then for the clock to settle, so the engine
        // has set its first deadlines before a test moves the clock.
        engine.emplace(context(registry, runtime(), clock, "outbox"), 1);
        ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
        ASSERT_TRUE(clock.settle());
    }
    // Returns once the engine took it: it then waits for the hang at the unstable time from now.
    bool beat(bool restart, std::uint32_t unstableMs, std::uint32_t delayMs) {
        sender.send(kName, channel::alive(restart, unstableMs, delayMs));
        // The manual clock stands still until a test moves it, so the hang is due exactly at now
        // plus the unstable time: a beat at t with 1000 ms waits for a deadline of t + 1000 ms.
        const TimePoint hangDue = clock.now() + std::chrono::milliseconds(unstableMs);
        // The engine's next deadline becoming hangDue is the sign that it took the heartbeat.
        return clock.settleUntil([&](std::optional<TimePoint> deadline) { return deadline == hangDue; });
    }
    // Sent as an administrator's tool sends it; returns once the engine took it.
    bool tell(const channel::Message& message, const std::string& journaled) {
        sender.send(kName, message);
        // The journal line shows that the engine handled the message; the settle then lets any
        // deadline it set take hold.
        return waitFor([&] { return journalHas(journaled); }) && clock.settle();
    }
    // The posts whose JSON holds every part.
    std::vector<std::string> posts(std::initializer_list<std::string> parts) const {
        // Keeps the bodies that contain every part as a substring, so parts {"kind":"summary",
        // "hangs":9} keep only summaries of nine hangs, and an empty list keeps every post.
        std::vector<std::string> bodies;
        for (const auto& post : receiver.posts())
            if (std::all_of(parts.begin(), parts.end(),
                            [&](const std::string& part) { return post.body.find(part) != std::string::npos; }))
                bodies.push_back(post.body);
        return bodies;
    }
    // The kind is matched as JSON text, so "recovered" looks for "kind":"recovered" in the body.
    std::size_t postsOfKind(const std::string& kind) const { return posts({"\"kind\":\"" + kind + "\""}).size(); }
    int mailCountTo(const std::string& address) {
        int count = 0;
        // The SMTP server numbers its messages from 1, and a message counts when its recorded rcpt
        // equals address.
        for (int n = 1; n <= smtp.messageCount(); ++n) count += smtp.recorded(n, "rcpt") == address ? 1 : 0;
        return count;
    }
    // The mails sent to address so far, as their recipient reads them.
    std::vector<std::string> mailsTo(const std::string& address) {
        std::vector<std::string> texts;
        for (int n = 1; n <= smtp.messageCount(); ++n)
            if (smtp.recorded(n, "rcpt") == address) texts.push_back(mailText(n));
        return texts;
    }
    static bool namesMachine(const std::string& mail, const std::string& machine) {
        // Half-width katakana travel as full-width in ISO-2022-JP.
        return mail.find("マシン: " + machine) != std::string::npos || mail.find("ﾏｼﾝ: " + machine) != std::string::npos;
    }

    testing::WebhookReceiver receiver;
    testing::ManualEngineClock clock;
    // Empty until startEngine. emplace destroys the engine it holds before it builds the next,
    // which the restart test uses after stop().
    std::optional<testing::EngineThread> engine;
};

// The down time runs from the detected hang to the heartbeat that ends it: 90 s moved after the
// hang give down_seconds 90, and 1 分 30 秒 in the mail.
TEST_F(EngineAlerts, AHangThatEndsWithoutARestartIsToldOverWithHowLongItWasDown) {
    startEngine();
    ASSERT_TRUE(beat(false, 1000, 0));
    clock.advance(1000ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice));
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 1; }, 10s)) << journal();
    clock.advance(90s);
    ASSERT_TRUE(beat(false, 1000, 0));
    const auto back = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->c, "応答が戻りました。");

    ASSERT_TRUE(waitFor([&] { return postsOfKind("recovered") == 1; }, 10s)) << journal();
    // The post must also name the machine alpha and say that no restart ran.
    EXPECT_EQ(posts({"\"kind\":\"recovered\"", "\"machine\":\"alpha\"", "\"down_seconds\":90", "\"restarted\":false"}).size(),
              1u)
        << receiver.posts().back().body;
    // The after-restart kind's recipient, with that kind's texts and the recovery.
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 2; }, 10s)) << journal();
    const auto recovery = mailsTo("second@example.com");
    ASSERT_EQ(recovery.size(), 1u);
    EXPECT_NE(recovery[0].find("Subject: [トルバー] 再起動しました"), std::string::npos) << recovery[0];
    EXPECT_NE(recovery[0].find("停止時間: 1 分 30 秒"), std::string::npos) << recovery[0];
    EXPECT_TRUE(namesMachine(recovery[0], "alpha")) << recovery[0];
    EXPECT_TRUE(journalHas("ﾒｰﾙを送信します: 回復 → second@example.com"));
}

// A one-minute silence begins before a hang with the restart flag. The hang is journaled as
// silenced, and nothing is posted, mailed or run until the silence ends; one alert and the restart
// follow then.
TEST_F(EngineAlerts, ASilencedHangCallsNobodyAndRunsNothingUntilTheSilenceEnds) {
    startEngine();
    ASSERT_TRUE(tell(channel::silence(1, "ops", "Apache の再起動"), "保守中: 1 分の間"));
    // The clock has not moved since the silence was taken, so now + 60 s is where the silence
    // ends.
    const TimePoint silenceEnds = clock.now() + 60s;
    ASSERT_TRUE(beat(true, 1000, 0));
    clock.advance(1000ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾄﾙﾊﾞｰを検出しました。1000 ms の間、応答がありません。 (保守中のため通知しません)"); }))
        << journal();
    // A notice would come at once if it were sent, so a short wait shows that none was.
    EXPECT_FALSE(nextNotice(channel::MessageKind::CodedNotice, 200ms)) << "nothing sent";

    const auto status = [&] { return readEngineStatus(runtime(), kName); };
    // The state is read from the status the engine keeps in the runtime folder; it shows Hung with
    // who set the silence and why.
    ASSERT_TRUE(waitFor([&] { return status() && status()->state == channel::EngineRunState::Hung; })) << journal();
    ASSERT_TRUE(status()->silencedUntil);
    EXPECT_EQ(status()->silencedBy, "ops");
    EXPECT_EQ(status()->silenceReason, "Apache の再起動");
    // Halfway through the minute of silence, the hang still brings no post, no mail, no restart
    // and no batch.
    clock.advance(30s);
    EXPECT_EQ(receiver.count(), 0u);
    EXPECT_EQ(smtp.messageCount(), 0);
    EXPECT_EQ(markerCount("restart"), 0);
    EXPECT_EQ(markerCount("batch"), 0);

    // Still hung when the silence ends: alerted then, once, and the restart runs.
    clock.advanceTo(silenceEnds);
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 1 && smtp.messageCount() == 1; }, 10s)) << journal();
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; })) << journal();
    ASSERT_TRUE(waitFor([&] { return !status()->silencedUntil; }));
    // No renotify minutes are set for the application (they default to 0), so two more minutes of
    // the hang bring no repeat.
    clock.advance(120s);
    EXPECT_EQ(postsOfKind("no_response"), 1u);
    EXPECT_EQ(smtp.messageCount(), 1);
}

// The silence is kept in the engine's state under the runtime folder, so a new engine on the same
// folder reads it back and still holds alerts.
TEST_F(EngineAlerts, ASilenceOutlivesARestartOfTheEngine) {
    startEngine();
    ASSERT_TRUE(tell(channel::silence(10, "ops", "保守"), "保守中: 10 分の間"));
    // stop() returns the engine's exit status, which is 0 after a stop.
    EXPECT_EQ(engine->stop(), 0);
    engine.emplace(context(registry, runtime(), clock, "outbox"), 1);
    ASSERT_TRUE(waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") == 2; }));
    ASSERT_TRUE(clock.settle());
    const auto status = readEngineStatus(runtime(), kName);
    ASSERT_TRUE(status && status->silencedUntil);
    EXPECT_EQ(status->silencedBy, "ops");

    // The same process's engine listens on a socket of the same name: a sender of its own finds it.
    channel::Sender again{runtime()};
    // The clock did not move over the restart, so the ten-minute silence still covers a hang due 1
    // s from now.
    const TimePoint hangDue = clock.now() + 1000ms;
    again.send(kName, channel::alive(false, 1000, 0));
    ASSERT_TRUE(clock.settleUntil([&](std::optional<TimePoint> deadline) { return deadline == hangDue; }));
    clock.advance(1000ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("(保守中のため通知しません)"); })) << journal();
    // 60 s more is still inside the ten minutes, so nothing reaches the receiver or the mail
    // server.
    clock.advance(60s);
    EXPECT_EQ(receiver.count(), 0u);
    EXPECT_EQ(smtp.messageCount(), 0);
}

TEST_F(EngineAlerts, ALastingHangIsAlertedEachMinuteUntilSomeoneAcknowledgesIt) {
    // With renotify minutes of 1 under application 1's key, each further minute of the hang alerts
    // again until someone acknowledges it.
    registry.setDWord(settings::applicationKey(1), settings::kRenotifyMinutesValue, 1);
    startEngine();
    ASSERT_TRUE(beat(false, 1000, 0));
    clock.advance(1000ms);
    // Mails wait for the registry's first read: once one came, the repeats count from the hang.
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s)) << journal();
    clock.advance(60s);
    clock.advance(60s);
    // The hang plus one minute plus another minute make three posts: the first alert and repeats 1
    // and 2.
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 3; }, 10s)) << journal();
    EXPECT_EQ(posts({"\"repeat\":2"}).size(), 1u);
    ASSERT_TRUE(waitFor([&] { return mailCountTo("first@example.com") == 3; }, 10s));

    // The hang began 150 s ago, so the next repeat (due at 180 s) has not come yet.
    clock.advance(30s);
    ASSERT_TRUE(tell(channel::acknowledge("佐藤"), "ﾄﾙﾊﾞｰの確認を受けました (佐藤)"));
    ASSERT_TRUE(waitFor([&] { return postsOfKind("acknowledged") == 1; }, 10s)) << journal();
    EXPECT_EQ(posts({"\"acknowledged_by\":\"佐藤\""}).size(), 1u);
    EXPECT_EQ(readEngineStatus(runtime(), kName)->acknowledgedBy, "佐藤");
    // Without the acknowledgement, these 240 s would have brought four repeats, at 180, 240, 300
    // and 360 s after the hang.
    clock.advance(240s);
    EXPECT_EQ(postsOfKind("no_response"), 3u) << "no more after the acknowledgement";
    EXPECT_EQ(mailCountTo("first@example.com"), 3);
}

TEST_F(EngineAlerts, TenHangsInTwoMinutesGiveOneAlertAndThenOneSummary) {
    // With five alert quiet minutes on the machine key, hangs after an alerted one inside the
    // window are journaled as held back, and one summary with their count comes when the window
    // ends.
    registry.setDWord(settings::kRegKey, settings::kAlertQuietMinutesValue, 5);
    startEngine();
    // The first hang is detected 1 s after the first heartbeat, and the 300 s window counts from
    // there.
    const TimePoint first = clock.now() + 1000ms;
    for (int hang = 0; hang < 10; ++hang) {
        ASSERT_TRUE(beat(false, 1000, 0));
        clock.advance(1000ms);
        ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice)) << "hang " << hang;
        // Each cycle is 1 s to the hang plus 11 s, so ten hangs take 120 s, well inside the
        // window. The next cycle's heartbeat ends each hang.
        clock.advance(11s);
    }
    EXPECT_EQ(journalCount("ﾄﾙﾊﾞｰを検出しました"), 10);
    EXPECT_EQ(journalCount("通知を控えます"), 9);
    // One second before the window ends, no summary has gone out.
    clock.advanceTo(first + 299s);
    EXPECT_EQ(postsOfKind("summary"), 0u);
    clock.advanceTo(first + 300s);
    ASSERT_TRUE(waitFor([&] { return postsOfKind("summary") == 1; }, 10s)) << journal();
    // The summary counts the nine hangs held back and gives the current state, which is a hang,
    // because no heartbeat followed the tenth.
    EXPECT_EQ(posts({"\"kind\":\"summary\"", "\"hangs\":9", "現在の状態: ﾄﾙﾊﾞｰ"}).size(), 1u) << receiver.posts().back().body;
    EXPECT_EQ(postsOfKind("no_response"), 1u);
    // Only the alerted first hang gets a recovery post; the later recoveries are held back with
    // their hangs.
    EXPECT_EQ(postsOfKind("recovered"), 1u) << "the end of the one hang alerted";
    ASSERT_TRUE(waitFor([&] { return mailCountTo("first@example.com") == 2; }, 10s)) << "the hang and the summary";
}

TEST_F(EngineAlerts, AFailureTheApplicationReportsIsAHangNoticeAtOnce) {
    startEngine();
    // An unstable time of 600 s keeps the hang timer far away, so only the failure report can
    // bring the coded notice.
    ASSERT_TRUE(beat(false, 600000, 0));
    // The clock stands still: nothing but the report can bring the notice.
    sender.send(kName, channel::failed("exit 3"));
    const auto coded = nextNotice(channel::MessageKind::CodedNotice);
    ASSERT_TRUE(coded);
    EXPECT_EQ(coded->code, 3);
    // The notice carries code 3 and the report's own text.
    EXPECT_NE(coded->c.find("失敗を報告しました。 (exit 3)"), std::string::npos) << coded->c;
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 1; }, 10s)) << journal();
}

// Two installations on one broker, each with its application 1: every alert
// and state says whose it is.
TEST_F(EngineAlerts, TwoMachinesAlertsAndStatesNameTheirMachine) {
    // The test needs the mosquitto broker program and is skipped where it is not installed.
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    tolvar::testing::MqttBroker broker;
    tolvar::testing::MqttSubscriber subscriber(broker.port());
    setRegistry("MqttUrl", broker.url());
    std::filesystem::create_directories(dir.path() / "registry-beta");
    Registry beta((dir.path() / "registry-beta" / "HKLM.db").string());
    // Beta's store copies alpha's mail server and broker settings, so only the machine name tells
    // the two installations apart.
    for (const char* name : {"SmtpIp", "SmtpPort", "AdminMail", "MqttUrl"})
        beta.setString(settings::kRegKey, name, *registry.getString(settings::kRegKey, name));
    beta.setString(settings::kRegKey, settings::kMachineNameValue, "beta");
    // Beta has its own runtime folder, clock and sender, so its channel and kept state stay apart
    // from alpha's while both engines run in this process.
    const auto betaRun = dir.path() / "run-beta";
    testing::ManualEngineClock betaClock;
    channel::Sender betaSender{betaRun};

    startEngine();
    testing::EngineThread betaEngine(context(beta, betaRun, betaClock, "outbox-beta"), 1);
    ASSERT_TRUE(waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") == 2; }));
    ASSERT_TRUE(betaClock.settle());

    ASSERT_TRUE(beat(false, 1000, 0));
    betaSender.send(kName, channel::alive(false, 1000, 0));
    // Any deadline on beta's clock shows that beta took its heartbeat, since its clock has not
    // moved.
    ASSERT_TRUE(betaClock.settleUntil([&](std::optional<TimePoint> deadline) { return deadline.has_value(); }));
    clock.advance(1000ms);
    betaClock.advance(1000ms);

    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 2; }, 10s)) << journal();
    for (const char* machine : {"alpha", "beta"}) {
        SCOPED_TRACE(machine);
        const auto alerts = posts({"\"kind\":\"no_response\"", std::string("\"machine\":\"") + machine + "\""});
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find(std::string("ﾏｼﾝ: ") + machine), std::string::npos) << "the text names it";
        // Each engine publishes its state on a topic that holds its machine name, and the payload
        // names the machine too.
        EXPECT_TRUE(subscriber.waitFor(std::string("tolvar/") + machine + "/TOLVARAPP0001/state",
                                       std::string(R"("state":"hung","id":"TOLVARAPP0001","machine":")") + machine));
    }
    ASSERT_TRUE(waitFor([&] { return mailCountTo("first@example.com") == 2; }, 10s)) << journal();
    const auto mails = mailsTo("first@example.com");
    // Exactly one of the two mails names alpha and exactly one names beta, in whichever order they
    // arrived.
    EXPECT_TRUE(namesMachine(mails[0], "alpha") != namesMachine(mails[1], "alpha")) << mails[0] << mails[1];
    EXPECT_TRUE(namesMachine(mails[0], "beta") != namesMachine(mails[1], "beta")) << mails[0] << mails[1];
    betaEngine.stop();
}

}  // namespace
}  // namespace tolvar::monitor
