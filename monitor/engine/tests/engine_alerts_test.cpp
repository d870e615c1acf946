// What the people on call get from a real engine on a clock the test moves:
// which machine, when a hang is over, nothing during maintenance, repeats
// until someone is on it, one summary for a flapping application. A webhook
// receiver and a real SMTP server take the alerts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ctime>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "channel/engine_status.h"
#include "history/incident_store.h"
#include "monitor/core/tests/json_fields.h"
#include "settings/destinations.h"
#include "settings/maintenance_windows.h"
#include "settings/registry_names.h"
#include "tests/support/engine_test_base.h"
#include "tests/support/engine_thread.h"
#include "tests/support/manual_engine_clock.h"
#include "platform/iso_time.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/webhook_receiver.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using testing::kName;
using tolvar::testing::waitFor;

class EngineAlerts : public testing::EngineTestBase {
protected:
    // The settings are written here, before any engine exists. Tests that need other registry
    // values set them before calling startEngine. The webhook list holds only the receiver's URL,
    // so every webhook post of application 1 lands in `receiver` unless a test gives it
    // destinations of its own.
    EngineAlerts() {
        setRegistry("MachineName", "alpha");
        app.webhooks = {receiver.url()};
        writeSettings({app});
    }

    // Builds the engine thread for application 1 on the manual clock, waits for its start line in
    // the journal, then settles. The settle leaves the engine idle before the test moves time. An
    // ASSERT here ends only this helper, which is why the status test's start step checks
    // HasFatalFailure itself.
    void startEngine() {
        engine.emplace(engineContext(registry, runtime(), clock), 1);
        ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
        ASSERT_TRUE(clock.settle());
    }
    // Returns once the engine took it: it then waits for the hang at the unstable time from now.
    bool beat(bool restart, std::uint32_t unstableMs, std::uint32_t delayMs) {
        sender.send(kName, channel::alive(restart, unstableMs, delayMs));
        const TimePoint hangDue = clock.now() + std::chrono::milliseconds(unstableMs);
        return clock.settleUntil([&](std::optional<TimePoint> deadline) { return deadline == hangDue; });
    }
    // Sent as an administrator's tool sends it; returns once the engine took it.
    bool tell(const channel::Message& message, const std::string& journaled) {
        sender.send(kName, message);
        return waitFor([&] { return journalHas(journaled); }) && clock.settle();
    }
    // The posts whose JSON holds every part.
    std::vector<std::string> posts(std::initializer_list<std::string> parts) const {
        std::vector<std::string> bodies;
        for (const auto& post : receiver.posts())
            if (std::all_of(parts.begin(), parts.end(),
                            [&](const std::string& part) { return post.body.find(part) != std::string::npos; }))
                bodies.push_back(post.body);
        return bodies;
    }
    // A repeat of a hang also carries the no_response kind (its alert field differs). So after a
    // first alert and two repeats this returns 3.
    std::size_t postsOfKind(const std::string& kind) const { return posts({"\"kind\":\"" + kind + "\""}).size(); }
    // The SMTP server numbers its messages from 1. A message counts only when its recorded
    // recipient equals the address exactly.
    int mailCountTo(const std::string& address) {
        int count = 0;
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

    // Every webhook post made through the application's plain webhook list arrives here. Tests
    // that configure other destinations use receivers of their own.
    testing::WebhookReceiver receiver;
    // Time moves for the engine only when a test calls advance or advanceTo. A test therefore sets
    // the exact moment a hang, repeat or window edge happens.
    testing::ManualEngineClock clock;
    // Optional so that a test can stop the engine and emplace a fresh one on the same registry and
    // runtime directory, which is how a restart of the engine is simulated.
    std::optional<testing::EngineThread> engine;
};

TEST_F(EngineAlerts, AHangThatEndsWithoutARestartIsToldOverWithHowLongItWasDown) {
    startEngine();
    ASSERT_TRUE(beat(false, 1000, 0));
    // Reaches the deadline armed by the heartbeat, so the hang fires. The coded notice is what the
    // engine sends back for it.
    clock.advance(1000ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice));
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 1; }, 10s)) << journal();
    // The hang fired at T+1s and the next heartbeat comes at T+91s, giving down_seconds 90 and "1
    // 分 30 秒" in the mail.
    clock.advance(90s);
    // restart is false, so this heartbeat ends the hang as a plain recovery, not one after a
    // restart.
    ASSERT_TRUE(beat(false, 1000, 0));
    const auto back = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->c, "応答が戻りました。");

    ASSERT_TRUE(waitFor([&] { return postsOfKind("recovered") == 1; }, 10s)) << journal();
    EXPECT_EQ(posts({"\"kind\":\"recovered\"", "\"machine\":\"alpha\"", "\"down_seconds\":90", "\"restarted\":false"}).size(),
              1u)
        << receiver.posts().back().body;
    // The after-restart kind's recipient, told that it answers again: no restart claimed.
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 2; }, 10s)) << journal();
    const auto recovery = mailsTo("second@example.com");
    ASSERT_EQ(recovery.size(), 1u);
    EXPECT_NE(recovery[0].find("Subject: [トルバー] アプリケーションの応答が戻りました"), std::string::npos) << recovery[0];
    EXPECT_EQ(recovery[0].find("再起動しました"), std::string::npos) << recovery[0];
    EXPECT_NE(recovery[0].find("停止時間: 1 分 30 秒"), std::string::npos) << recovery[0];
    EXPECT_TRUE(namesMachine(recovery[0], "alpha")) << recovery[0];
    EXPECT_TRUE(journalHas("ﾒｰﾙを送信します: 回復 → second@example.com"));
}

TEST_F(EngineAlerts, ASilencedHangCallsNobodyAndRunsNothingUntilTheSilenceEnds) {
    startEngine();
    // A one-minute silence with its author and reason. silenceEnds is measured from the settled
    // clock right after the engine journaled it.
    ASSERT_TRUE(tell(channel::silence(1, "ops", "Apache の再起動"), "保守中: 1 分の間"));
    const TimePoint silenceEnds = clock.now() + 60s;
    // A restart is requested, yet while silenced neither the restart command nor the batch may
    // run, as the marker counts below check.
    ASSERT_TRUE(beat(true, 1000, 0));
    clock.advance(1000ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾄﾙﾊﾞｰを検出しました。1000 ms の間、応答がありません。 (保守中のため通知しません)"); }))
        << journal();
    // A short wait is enough, because no notice is expected at all.
    EXPECT_FALSE(nextNotice(channel::MessageKind::CodedNotice, 200ms)) << "nothing sent";

    const auto status = [&] { return channel::readEngineStatus(runtime(), kName); };
    // The status record shows the application as hung even while no one is told.
    ASSERT_TRUE(waitFor([&] { return status() && status()->state == channel::EngineRunState::Hung; })) << journal();
    ASSERT_TRUE(status()->silencedUntil);
    EXPECT_EQ(status()->silencedBy, "ops");
    EXPECT_EQ(status()->silenceReason, "Apache の再起動");
    // Halfway through the silence nothing has gone out by webhook or mail, and no command has run.
    clock.advance(30s);
    EXPECT_EQ(receiver.count(), 0u);
    EXPECT_EQ(smtp.messageCount(), 0);
    EXPECT_EQ(markerCount("restart"), 0);
    EXPECT_EQ(markerCount("batch"), 0);

    // Still hung when the silence ends: alerted then, once, and the restart runs and is told.
    clock.advanceTo(silenceEnds);
    // At the silence's end the held hang is alerted and the requested restart both runs and is
    // reported.
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 1 && postsOfKind("restart_done") == 1; }, 10s))
        << journal();
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 2; }, 10s)) << journal();
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; })) << journal();
    ASSERT_TRUE(waitFor([&] { return !status()->silencedUntil; }));
    // Two minutes on there is still one no_response post. This test sets no renotify interval, so
    // the hang is not alerted again.
    clock.advance(120s);
    EXPECT_EQ(postsOfKind("no_response"), 1u);
    EXPECT_EQ(smtp.messageCount(), 2);
}

TEST_F(EngineAlerts, ASilenceOutlivesARestartOfTheEngine) {
    startEngine();
    // A ten-minute silence, long enough to outlast everything the test does after the engine
    // restarts.
    ASSERT_TRUE(tell(channel::silence(10, "ops", "保守"), "保守中: 10 分の間"));
    EXPECT_EQ(engine->stop(), 0);
    // The new engine shares the registry and runtime directory. The silence it reports can only
    // come from what the first engine left there.
    engine.emplace(engineContext(registry, runtime(), clock), 1);
    // The journal keeps the first engine's start line, hence a count of 2.
    ASSERT_TRUE(waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") == 2; }));
    ASSERT_TRUE(clock.settle());
    const auto status = channel::readEngineStatus(runtime(), kName);
    ASSERT_TRUE(status && status->silencedUntil);
    EXPECT_EQ(status->silencedBy, "ops");

    // The same process's engine listens on a socket of the same name: a sender of its own finds it.
    channel::Sender again{runtime()};
    // The same wait as beat performs, written out because the heartbeat goes through a separate
    // sender.
    const TimePoint hangDue = clock.now() + 1000ms;
    again.send(kName, channel::alive(false, 1000, 0));
    ASSERT_TRUE(clock.settleUntil([&](std::optional<TimePoint> deadline) { return deadline == hangDue; }));
    clock.advance(1000ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("(保守中のため通知しません)"); })) << journal();
    // Still well inside the ten minutes, so the hang stays unalerted.
    clock.advance(60s);
    EXPECT_EQ(receiver.count(), 0u);
    EXPECT_EQ(smtp.messageCount(), 0);
}

// A recurring window as the administrator plans it, in local time: the
// engine silences itself from its start, also across its own restart, and
// the hang still there at its end is alerted then, once.
TEST_F(EngineAlerts, APlannedWindowSilencesAsASilenceDoesAndOutlivesARestartOfTheEngine) {
    // The next whole minute plus two. For example, 10:17:20 gives 10:20:00, so the window always
    // starts after the engine does.
    const auto wallStart = std::chrono::ceil<std::chrono::minutes>(clock.wallNow()) + std::chrono::minutes(2);
    const time_t startSeconds = std::chrono::system_clock::to_time_t(wallStart);
    // The cron fields below are in local time, so the hour and minute come from localtime_r.
    tm local{};
    ::localtime_r(&startSeconds, &local);
    // The fields give the daily minute and hour of the start, a length of 3 (the end checked below
    // is three minutes later), and the reason after '#'.
    registry.setString(settings::kMaintenanceKey, "nightly",
                       "* cron " + std::to_string(local.tm_min) + " " + std::to_string(local.tm_hour) + " * * * 3 # 更新");
    startEngine();
    // Told before it starts, to every reader of the engine's state.
    const auto status = [&] { return channel::readEngineStatus(runtime(), kName); };
    ASSERT_TRUE(waitFor([&] { return status() && status()->nextWindow == "nightly"; })) << journal();
    EXPECT_EQ(status()->nextWindowStart, wallStart);
    EXPECT_EQ(status()->nextWindowEnd, wallStart + std::chrono::minutes(3));
    // The wall-clock distance to the window is moved onto the engine's steady clock. For example,
    // 2 min 40 s of wall time to go becomes now + 2 min 40 s. This relies on the manual clock
    // moving both clocks together.
    const TimePoint windowStart = clock.now() + std::chrono::duration_cast<SteadyClock::duration>(wallStart - clock.wallNow());
    clock.advanceTo(windowStart);
    ASSERT_TRUE(waitFor([&] { return journalHas("保守中: 保守計画 nightly により 3 分の間"); })) << journal();
    ASSERT_TRUE(clock.settle());
    // The hang begins inside the window, so it must be held like a silenced one.
    ASSERT_TRUE(beat(false, 1000, 0));
    clock.advance(1000ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("(保守中のため通知しません)"); })) << journal();

    // The engine restarts in the middle of the window.
    EXPECT_EQ(engine->stop(), 0);
    engine.emplace(engineContext(registry, runtime(), clock), 1);
    ASSERT_TRUE(waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") == 2; }));
    ASSERT_TRUE(clock.settle());
    ASSERT_TRUE(waitFor([&] { return status() && status()->silencedUntil; })) << journal();
    EXPECT_EQ(status()->silencedBy, "保守計画 nightly");
    EXPECT_EQ(status()->silenceReason, "更新");
    // The new engine resumes the window it finds itself in rather than journaling a second
    // silence.
    EXPECT_EQ(journalCount("保守計画 nightly により"), 1) << "the same window, not a new silence";
    clock.advance(60s);
    EXPECT_EQ(receiver.count(), 0u);

    // At the window's end the hang still there is alerted once, and no repeat follows in the next
    // two minutes.
    clock.advanceTo(windowStart + 3min);
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 1; }, 10s)) << journal();
    ASSERT_TRUE(waitFor([&] { return status() && !status()->silencedUntil; })) << journal();
    clock.advance(120s);
    EXPECT_EQ(postsOfKind("no_response"), 1u);
}

TEST_F(EngineAlerts, ALastingHangIsAlertedEachMinuteUntilSomeoneAcknowledgesIt) {
    // Renotify every minute for application 1 only.
    registry.setDWord(settings::applicationKey(1), settings::kRenotifyMinutesValue, 1);
    startEngine();
    ASSERT_TRUE(beat(false, 1000, 0));
    clock.advance(1000ms);
    // Mails wait for the registry's first read: once one came, the repeats count from the hang.
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s)) << journal();
    // Two separate minute steps, each crossing one repeat deadline: the first alert plus two
    // repeats make the three no_response posts checked next.
    clock.advance(60s);
    clock.advance(60s);
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 3; }, 10s)) << journal();
    EXPECT_EQ(posts({"\"repeat\":2"}).size(), 1u);
    ASSERT_TRUE(waitFor([&] { return mailCountTo("first@example.com") == 3; }, 10s));

    // Half a minute before the next repeat would be due.
    clock.advance(30s);
    ASSERT_TRUE(tell(channel::acknowledge("佐藤"), "ﾄﾙﾊﾞｰの確認を受けました (佐藤)"));
    ASSERT_TRUE(waitFor([&] { return postsOfKind("acknowledged") == 1; }, 10s)) << journal();
    EXPECT_EQ(posts({"\"acknowledged_by\":\"佐藤\""}).size(), 1u);
    EXPECT_EQ(channel::readEngineStatus(runtime(), kName)->acknowledgedBy, "佐藤");
    // Four more repeat deadlines pass, and the acknowledgement holds them all back, by webhook and
    // by mail.
    clock.advance(240s);
    EXPECT_EQ(postsOfKind("no_response"), 3u) << "no more after the acknowledgement";
    EXPECT_EQ(mailCountTo("first@example.com"), 3);
}

TEST_F(EngineAlerts, TenHangsInTwoMinutesGiveOneAlertAndThenOneSummary) {
    // A machine-wide quiet time of five minutes after an alert.
    registry.setDWord(settings::kRegKey, settings::kAlertQuietMinutesValue, 5);
    startEngine();
    // The moment the first hang fires, from which the quiet time runs.
    const TimePoint first = clock.now() + 1000ms;
    // Each round lasts 12 s: one second to the hang, then 11 s before the next heartbeat ends it.
    // Ten rounds take 120 s, and every hang after the first falls in the quiet time.
    for (int hang = 0; hang < 10; ++hang) {
        ASSERT_TRUE(beat(false, 1000, 0));
        clock.advance(1000ms);
        ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice)) << "hang " << hang;
        clock.advance(11s);
    }
    EXPECT_EQ(journalCount("ﾄﾙﾊﾞｰを検出しました"), 10);
    EXPECT_EQ(journalCount("通知を控えます"), 9);
    // One second short of five minutes after the first alert, no summary yet.
    clock.advanceTo(first + 299s);
    EXPECT_EQ(postsOfKind("summary"), 0u);
    clock.advanceTo(first + 300s);
    ASSERT_TRUE(waitFor([&] { return postsOfKind("summary") == 1; }, 10s)) << journal();
    // The summary counts the nine held-back hangs and gives the current state as hung, because the
    // tenth hang was never answered.
    EXPECT_EQ(posts({"\"kind\":\"summary\"", "\"hangs\":9", "現在の状態: ﾄﾙﾊﾞｰ"}).size(), 1u) << receiver.posts().back().body;
    EXPECT_EQ(postsOfKind("no_response"), 1u);
    EXPECT_EQ(postsOfKind("recovered"), 1u) << "the end of the one hang alerted";
    // One mail for the first hang and one for the summary.
    ASSERT_TRUE(waitFor([&] { return mailCountTo("first@example.com") == 2; }, 10s)) << "the hang and the summary";
}

TEST_F(EngineAlerts, AFailureTheApplicationReportsIsAHangNoticeAtOnce) {
    startEngine();
    // A ten-minute unstable time keeps the hang deadline out of reach while the clock stands
    // still.
    ASSERT_TRUE(beat(false, 600000, 0));
    // The clock stands still: nothing but the report can bring the notice.
    sender.send(kName, channel::failed("exit 3"));
    // The failure report alone brings a coded notice with code 3, quoting the application's text.
    const auto coded = nextNotice(channel::MessageKind::CodedNotice);
    ASSERT_TRUE(coded);
    EXPECT_EQ(coded->code, 3);
    EXPECT_NE(coded->c.find("失敗を報告しました。 (exit 3)"), std::string::npos) << coded->c;
    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 1; }, 10s)) << journal();
}

// One engine driven through every kind of alert: each says what it is, in
// its mail and its webhook alike, with the facts of what the engine did.
TEST_F(EngineAlerts, EveryKindOfAlertSaysWhatItIsAndStatesTheFacts) {
    // Renotify and quiet time together, so that repeat and summary alerts can both occur within
    // one engine.
    registry.setDWord(settings::applicationKey(1), settings::kRenotifyMinutesValue, 1);
    registry.setDWord(settings::kRegKey, settings::kAlertQuietMinutesValue, 5);
    startEngine();
    struct Row {
        std::string alert;    // the webhook's exact kind
        std::string subject;  // the stored or default subject, then the application and the machine
        std::vector<std::string> says, neverSays;
        std::string mailTo;  // "": the webhooks only
    };
    // The command lines an alert offers for acknowledging and silencing the application. Which
    // alerts carry them is part of each row.
    const std::string ack = "tolvar-notify ack TOLVARAPP0001";
    const std::string silence = "tolvar-notify silence TOLVARAPP0001";
    // Counts the alerts of each kind already checked, so each call waits for one more post of its
    // kind than before.
    std::map<std::string, std::size_t> seen;
    // A byte-prefix test. Parts that contain such bytes are left out of the mail comparison, as
    // the comment below explains.
    const auto halfWidthKana = [](const std::string& text) {
        return text.find("\xef\xbd") != std::string::npos || text.find("\xef\xbe") != std::string::npos;
    };
    // Waits for the nth post of the row's alert and checks its subject, the text beginning with
    // that subject, and every expected part. It then checks the absent parts and, when a recipient
    // is given, a mail in matching words.
    const auto expectAlert = [&](const Row& row) {
        SCOPED_TRACE(row.alert);
        const std::size_t n = ++seen[row.alert];
        const std::string kind = "\"alert\":\"" + row.alert + "\"";
        ASSERT_TRUE(waitFor([&] { return posts({kind}).size() == n; }, 10s)) << journal();
        const std::string post = posts({kind}).back();
        const std::string subject = row.subject + ": 受注 (alpha)";
        // The text starts with the subject followed by a blank line, which appears as an escaped
        // \n\n inside JSON.
        EXPECT_NE(post.find("\"text\":\"" + subject + "\\n\\n"), std::string::npos) << "the text is the kind's: " << post;
        EXPECT_NE(post.find("\"subject\":\"" + subject + "\""), std::string::npos) << post;
        for (const auto& part : row.says) EXPECT_NE(post.find(part), std::string::npos) << part << " in " << post;
        // What the alert says itself, not the journal lines it carries.
        std::string said = post.substr(0, post.find("\"journal\":["));
        // The log section runs from its header to the kind field that follows, and is cut so
        // journal lines quoted from earlier events cannot trip a neverSays check.
        if (const auto log = said.find("\\n\\n--- ログ"); log != std::string::npos)
            said.erase(log, said.find("\",\"kind\"", log) - log);
        for (const auto& part : row.neverSays) EXPECT_EQ(said.find(part), std::string::npos) << part << " in " << said;
        // Rows with no recipient are webhook-only, such as the acknowledgement.
        if (row.mailTo.empty()) return;
        // Half-width katakana travel as full-width in ISO-2022-JP: the facts without them are compared.
        const auto mailed = [&] {
            for (const std::string& mail : mailsTo(row.mailTo)) {
                // Subject headers may end in LF or CRLF, so both are accepted.
                if (mail.find("Subject: " + subject + "\n") == std::string::npos &&
                    mail.find("Subject: " + subject + "\r\n") == std::string::npos)
                    continue;
                if (std::all_of(row.says.begin(), row.says.end(), [&](const std::string& part) {
                        // Parts that start with a quote are JSON fields, which only the webhook
                        // has.
                        return halfWidthKana(part) || part.starts_with("\"") || mail.find(part) != std::string::npos;
                    }))
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(waitFor(mailed, 10s)) << "a mail to " << row.mailTo << " in the same words";
    };
    // A heartbeat that ends a hang or holds none back; returns once the engine took it.
    const auto answer = [&](bool restart) {
        const int before = journalCount("応答が戻りました") + journalCount("再起動後の応答を確認しました");
        sender.send(kName, channel::alive(restart, 3600000, 0));
        return waitFor([&] {
                   return journalCount("応答が戻りました") + journalCount("再起動後の応答を確認しました") > before;
               }) &&
               clock.settle();
    };

    // The first hang, with no restart: the alert names the batch that ran and is not yet
    // acknowledged.
    ASSERT_TRUE(beat(false, 1000, 0));
    clock.advance(1000ms);
    expectAlert({"no_response", "[トルバー] 応答なし",
                 {"状態: ﾄﾙﾊﾞｰ", "再起動: しません", "BatchPath: " + markerScript("batch") + " を起動しました", ack, silence,
                  "\"since\":\""},
                 {"確認済み: "}, "first@example.com"});
    // One minute later comes repeat 1, saying how long the hang has lasted without repeating the
    // batch line.
    clock.advance(60s);
    expectAlert({"repeat", "[トルバー] アプリケーションが応答しないままです",
                 {"(1 分 0 秒前から応答しません)", ack, silence, "\"repeat\":1", "\"kind\":\"no_response\""}, {"BatchPath"},
                 "first@example.com"});
    // The acknowledgement goes to webhooks only and drops the acknowledge command line it no
    // longer needs.
    ASSERT_TRUE(tell(channel::acknowledge("佐藤"), "ﾄﾙﾊﾞｰの確認を受けました (佐藤)"));
    expectAlert({"acknowledged", "[トルバー] 無応答の確認を受けました",
                 {"確認済み: 佐藤", "(1 分 0 秒前から応答しません)", silence, "\"acknowledged_by\":\"佐藤\""},
                 {ack, "応答しません。"},
                 ""});
    // A second acknowledgement is journaled under its own wording but sends nothing, as checked
    // after the recovery.
    ASSERT_TRUE(tell(channel::acknowledge("鈴木"), "ﾄﾙﾊﾞｰの確認を再び受けました (鈴木)"));
    // The hang began at t, the repeat came at t+60 s and the answer comes at t+90 s, so the
    // recovery states 1 min 30 s. It names only the first acknowledger.
    clock.advance(30s);
    ASSERT_TRUE(answer(false));
    expectAlert({"recovered", "[トルバー] アプリケーションの応答が戻りました",
                 {"停止時間: 1 分 30 秒", "再起動: していません", "確認済み: 佐藤", "\"restarted\":false"},
                 {"再起動しました", "tolvar-notify", "鈴木"}, "second@example.com"});
    EXPECT_EQ(postsOfKind("acknowledged"), 1u) << "the second acknowledgement only journaled";

    // Six minutes exceeds the five-minute quiet time, so the next hang is alerted in full.
    clock.advance(6min);
    // A restart is requested: the hang alert says it will run soon, and a restart_done alert
    // follows.
    ASSERT_TRUE(beat(true, 1000, 0));
    clock.advance(1000ms);
    expectAlert({"no_response", "[トルバー] 応答なし", {"再起動: まもなく実行します", ack}, {}, "first@example.com"});
    expectAlert({"restart_done", "[トルバー] 再起動コマンドを実行しました", {"再起動: 実行しました", ack, "\"since\":\""}, {},
                 "second@example.com"});
    ASSERT_TRUE(answer(true));
    expectAlert({"recovered_after_restart", "[トルバー] 再起動しました",
                 {"再起動後の応答を確認しました。", "停止時間: 0 秒", "再起動: 実行しました", "\"restarted\":true"},
                 {"tolvar-notify"}, "second@example.com"});

    // Again past the quiet time before the silenced hang.
    clock.advance(6min);
    ASSERT_TRUE(tell(channel::silence(1, "ops", "deploy"), "保守中: 1 分の間"));
    const TimePoint silenceEnds = clock.now() + 60s;
    ASSERT_TRUE(beat(false, 1000, 0));
    clock.advance(1000ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("(保守中のため通知しません)"); })) << journal();
    // The hang fired one second into the silence, so at its end it has lasted 60 − 1 = 59 s.
    clock.advanceTo(silenceEnds);
    expectAlert({"silence_ended", "[トルバー] 保守の終了後もアプリケーションが応答しません",
                 {"(保守中、59 秒前から応答しません)", "保守: ops (deploy) の保守は終わりました", ack, silence,
                  "\"silenced_by\":\"ops\"", "\"kind\":\"no_response\""},
                 {}, "first@example.com"});
    ASSERT_TRUE(answer(false));
    // The answer comes without the clock moving, so the recovery also states 59 s.
    expectAlert({"recovered", "[トルバー] アプリケーションの応答が戻りました", {"停止時間: 59 秒"}, {}, "second@example.com"});

    // What the application says goes out printable, whatever it holds.
    clock.advance(6min);
    // The quiet time for the hang held back below runs from this alert.
    const TimePoint failedAt = clock.now();
    // The escape and bell characters each reach the alert as a space, as "(exit 3 [2J )" shows,
    // and never as JSON escapes.
    sender.send(kName, channel::failed("exit 3\x1b[2J\x07"));
    expectAlert({"failure_reported", "[トルバー] アプリケーションが失敗を報告しました",
                 {"自ら失敗を報告しました", "(exit 3 [2J )", ack}, {"\\u001b", "\\u0007"}, "first@example.com"});
    EXPECT_EQ(journal().find_first_of("\x1b\x07"), std::string::npos) << "the journal too";

    // A hang held back in the quiet time after that alert: one summary at its end.
    ASSERT_TRUE(beat(false, 1000, 0));
    clock.advance(1000ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("通知を控えます"); })) << journal();
    ASSERT_TRUE(answer(false));
    // Five minutes after the failure alert, the quiet time ends and its summary goes out.
    clock.advanceTo(failedAt + 5min);
    expectAlert({"summary", "[トルバー] 通知を控えた間の無応答のまとめ",
                 {"通知を控えた間のﾄﾙﾊﾞｰ: 1 回", "状態: 監視中", "\"hangs\":1"}, {"応答しません", "tolvar-notify"},
                 "first@example.com"});
    // The recovered posts are those at 1 min 30 s, at 59 s, and at the end of the reported
    // failure.
    EXPECT_EQ(posts({"\"alert\":\"recovered\""}).size(), 3u) << "the held-back hang's end is told in the summary alone";
    // Every hang that ended is one recovery, the one a restart ended too.
    ASSERT_TRUE(waitFor([&] { return channel::readEngineStatus(runtime(), kName)->recoveries == 5; })) << journal();
}

// One state record, step by step, as this machine's readers (the status file)
// and other machines' (the broker's retained state) get it: the same record in
// both, and a since that moves when the state shown moves, and only then; a
// hang's since is the one its first alert states.
TEST_F(EngineAlerts, TheStatusFileAndTheBrokerTellTheSameStateAndSinceAtEveryStep) {
    // The test needs a local broker and skips itself without one.
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    tolvar::testing::MqttBroker broker;
    tolvar::testing::MqttSubscriber subscriber(broker.port());
    setRegistry("MqttUrl", broker.url());
    registry.setDWord(settings::applicationKey(1), settings::kRenotifyMinutesValue, 1);
    // The retained state topic names the machine and the application id.
    const std::string topic = "tolvar/alpha/TOLVARAPP0001/state";
    using channel::EngineRunState;
    using channel::EngineStatus;
    // Unlike the previous test's helper, this waits for no journal line. The record check in the
    // loop does the waiting.
    const auto answer = [&](bool restart) {
        sender.send(kName, channel::alive(restart, 3600000, 0));
        return clock.settle();
    };
    // Sends a heartbeat and fires its hang one second later. It fails if the engine never arms the
    // deadline.
    const auto hang = [&](bool restart) {
        if (!beat(restart, 1000, 0)) return false;
        clock.advance(1000ms);
        return clock.settle();
    };
    // Each step gives the action and the record both readers must then show. The counters are
    // running totals.
    struct Step {
        const char* what;
        std::function<bool()> act;
        EngineRunState state;
        bool newSince;  // else the since of the step before
        std::string acknowledgedBy, silencedBy;
        std::uint64_t hangs, recoveries, restarts;
    };
    // Three hangs overall: the plain one, the one that restarts, and the silenced one. Recoveries
    // trail hangs until each is answered.
    const std::vector<Step> steps = {
        {"start", [&] { startEngine(); return !::testing::Test::HasFatalFailure(); }, EngineRunState::Waiting, true, "", "", 0, 0, 0},
        {"watching", [&] { return answer(false); }, EngineRunState::Watching, true, "", "", 0, 0, 0},
        {"hang", [&] { return hang(false); }, EngineRunState::Hung, true, "", "", 1, 0, 0},
        {"repeat", [&] { clock.advance(60s); return clock.settle() && waitFor([&] { return posts({"\"alert\":\"repeat\""}).size() == 1; }); },
         EngineRunState::Hung, false, "", "", 1, 0, 0},
        {"acknowledged", [&] { return tell(channel::acknowledge("佐藤"), "ﾄﾙﾊﾞｰの確認を受けました (佐藤)"); },
         EngineRunState::Hung, false, "佐藤", "", 1, 0, 0},
        {"recovered", [&] { return answer(false); }, EngineRunState::Watching, true, "", "", 1, 1, 0},
        {"hang to restart", [&] { clock.advance(6min); return hang(true) && waitFor([&] { return markerCount("restart") == 1; }); },
         EngineRunState::Restarted, true, "", "", 2, 1, 1},
        {"recovered after restart", [&] { return answer(true); }, EngineRunState::Watching, true, "", "", 2, 2, 1},
        {"silenced hang",
         [&] {
             clock.advance(6min);
             return tell(channel::silence(1, "ops", "deploy"), "保守中: 1 分の間") && hang(false);
         },
         EngineRunState::Hung, true, "", "ops", 3, 2, 1},
        {"silence ended while hung", [&] { clock.advance(60s); return clock.settle() && waitFor([&] { return posts({"\"alert\":\"silence_ended\""}).size() == 1; }); },
         EngineRunState::Hung, false, "", "", 3, 2, 1},
        {"recovered after the silence", [&] { return answer(false); }, EngineRunState::Watching, true, "", "", 3, 3, 1},
        {"stopped", [&] { return engine->stop() == 0; }, EngineRunState::Stopped, true, "", "", 3, 3, 1},
    };
    // The previous step's since and, by step name, every step's since, for the alert comparison
    // after the loop.
    std::optional<std::chrono::system_clock::time_point> since;
    std::map<std::string, std::chrono::system_clock::time_point> sinceOf;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A since of its own is of a later second of the engine's clock.
        if (step.newSince && since) clock.advance(1100ms);
        ASSERT_TRUE(step.act()) << journal();
        const auto matches = [&](const EngineStatus& record) {
            return record.state == step.state && record.acknowledgedBy == step.acknowledgedBy &&
                   record.silencedBy == step.silencedBy && record.hangs == step.hangs &&
                   record.recoveries == step.recoveries && record.restarts == step.restarts;
        };
        std::optional<EngineStatus> file;
        // Polled until the file matches. On failure, value_or lets the message print even when no
        // file was read.
        ASSERT_TRUE(waitFor([&] { return (file = channel::readEngineStatus(runtime(), kName)) && matches(*file); }))
            << journal() << channel::engineStatusJson(file.value_or(EngineStatus{}), {});
        std::optional<EngineStatus> published;
        ASSERT_TRUE(waitFor([&] {
            // The last message seen on the topic wins, so an older retained state does not mask
            // the current one.
            for (const auto& message : subscriber.messages())
                if (message.topic == topic) published = channel::parseEngineStatusJson(message.payload);
            return published && matches(*published);
        })) << channel::engineStatusJson(published.value_or(EngineStatus{}), {});
        ASSERT_TRUE(file->since);
        EXPECT_EQ(published->since, file->since);
        EXPECT_EQ(published->lastHeartbeat, file->lastHeartbeat);
        // A silence time appears only in the step whose expected author is set.
        EXPECT_EQ(published->silencedUntil.has_value(), !step.silencedBy.empty());
        // An empty optional compares below any value, so the first step passes with no earlier
        // since.
        if (step.newSince) EXPECT_GT(file->since, since) << "a new state, a new since";
        else EXPECT_EQ(file->since, since) << "the same state since the step before";
        since = file->since;
        sinceOf[step.what] = *since;
    }
    // The hangs' first alerts state the since the record holds (a second's rounding apart).
    const auto alerts = posts({"\"alert\":\"no_response\""});
    ASSERT_EQ(alerts.size(), 2u);
    const std::pair<const std::string*, const char*> firstAlerts[] = {{&alerts[0], "hang"}, {&alerts[1], "hang to restart"}};
    for (const auto& [post, step] : firstAlerts) {
        const auto at = post->find("\"since\":\"");
        ASSERT_NE(at, std::string::npos) << *post;
        // The offset 9 is the length of the quoted key with its colon and opening quote.
        const auto said = parseIsoTime(post->substr(at + 9, post->find('"', at + 9) - at - 9));
        ASSERT_TRUE(said) << *post;
        EXPECT_LE(std::chrono::abs(*said - sinceOf[step]), std::chrono::seconds(1)) << step << ": " << *post;
    }
}

// Two installations on one broker, each with its application 1: every alert
// and state says whose it is.
TEST_F(EngineAlerts, TwoMachinesAlertsAndStatesNameTheirMachine) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    tolvar::testing::MqttBroker broker;
    tolvar::testing::MqttSubscriber subscriber(broker.port());
    setRegistry("MqttUrl", broker.url());
    // Beta gets a registry file of its own, its own machine name and the same SMTP, admin mail and
    // broker settings. Those values must already exist in alpha's registry for the dereference.
    std::filesystem::create_directories(dir.path() / "registry-beta");
    Registry beta((dir.path() / "registry-beta" / "HKLM.db").string());
    for (const char* name : {"SmtpIp", "SmtpPort", "AdminMail", "MqttUrl"})
        beta.setString(settings::kRegKey, name, *registry.getString(settings::kRegKey, name));
    beta.setString(settings::kRegKey, settings::kMachineNameValue, "beta");
    // A separate runtime directory keeps beta's socket and status file apart from alpha's.
    const auto betaRun = dir.path() / "run-beta";
    testing::ManualEngineClock betaClock;
    channel::Sender betaSender{betaRun};

    startEngine();
    // A separate outbox, so the two engines' pending mails don't mix.
    testing::EngineThread betaEngine(engineContext(beta, betaRun, betaClock, "outbox-beta"), 1);
    ASSERT_TRUE(waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") == 2; }));
    ASSERT_TRUE(betaClock.settle());

    ASSERT_TRUE(beat(false, 1000, 0));
    betaSender.send(kName, channel::alive(false, 1000, 0));
    // Waits only until beta has armed some deadline, since its heartbeat went through a different
    // sender.
    ASSERT_TRUE(betaClock.settleUntil([&](std::optional<TimePoint> deadline) { return deadline.has_value(); }));
    clock.advance(1000ms);
    betaClock.advance(1000ms);

    ASSERT_TRUE(waitFor([&] { return postsOfKind("no_response") == 2; }, 10s)) << journal();
    for (const char* machine : {"alpha", "beta"}) {
        SCOPED_TRACE(machine);
        const auto alerts = posts({"\"kind\":\"no_response\"", std::string("\"machine\":\"") + machine + "\""});
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].find(std::string("ﾏｼﾝ: ") + machine), std::string::npos) << "the text names it";
        EXPECT_TRUE(subscriber.waitFor(std::string("tolvar/") + machine + "/TOLVARAPP0001/state",
                                       std::string(R"("state":"hung","id":"TOLVARAPP0001","machine":")") + machine));
    }
    ASSERT_TRUE(waitFor([&] { return mailCountTo("first@example.com") == 2; }, 10s)) << journal();
    const auto mails = mailsTo("first@example.com");
    // Exactly one of the two mails names each machine, whichever of them arrived first.
    EXPECT_TRUE(namesMachine(mails[0], "alpha") != namesMachine(mails[1], "alpha")) << mails[0] << mails[1];
    EXPECT_TRUE(namesMachine(mails[0], "beta") != namesMachine(mails[1], "beta")) << mails[0] << mails[1];
    betaEngine.stop();
}

// Notes and restarts that name their author, as the status page and the API
// send them: journaled with the author and kept in the history at the time
// they came; a restart refused by the spacing is kept too, as not run. The
// test page's restart names nobody and stays out of the history.
TEST_F(EngineAlerts, NotesAndRestartsWithTheirAuthorReachTheJournalAndTheHistory) {
    startEngine();
    // The escape in the note is journaled as a space, like the application's text in alerts.
    ASSERT_TRUE(tell(channel::note("web:alice", "DB の\x1b[2J再起動待ち"), "ﾒﾓ (web:alice): DB の [2J再起動待ち"));
    // The first restart request by an author runs the restart command.
    ASSERT_TRUE(tell(channel::testAction(3, "api:chatops"), "再起動を要求されました (api:chatops)"));
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; })) << journal();
    // Within 60 s of that restart the next request is refused, but it still goes to the history
    // with no restart counted.
    ASSERT_TRUE(tell(channel::testAction(3, "web:bob"), "再起動の要求 (web:bob): 前回の再起動から 60 秒たっていないため"));
    ASSERT_TRUE(waitFor([&] { return journalHas("再起動ｺﾏﾝﾄﾞ が終了しました"); })) << journal();
    // Past the 60-second spacing, so the authorless test request can run.
    clock.advance(61s);
    ASSERT_TRUE(tell(channel::testAction(3), "ﾃｽﾄ: 再起動を要求されました"));
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 2; })) << journal();

    // Reads application 1's history, keeping notes and restarts. Inserting at the front reverses
    // the store's order.
    const auto rows = [&] {
        std::vector<std::tuple<IncidentKind, std::string, int>> found;
        for (const Incident& row :
             IncidentStore::openForReading(historyPathBeside(registry.databasePath())).incidents(1, 0))
            if (row.kind == IncidentKind::Note || row.kind == IncidentKind::Restart)
                found.emplace(found.begin(), row.kind, row.detail, row.restarts);  // oldest first
        return found;
    };
    // The authorless restart has no row, though it ran.
    const std::vector<std::tuple<IncidentKind, std::string, int>> expected{
        {IncidentKind::Note, "web:alice: DB の [2J再起動待ち", 0},
        {IncidentKind::Restart, "api:chatops", 1},
        {IncidentKind::Restart, "web:bob", 0},
    };
    ASSERT_TRUE(waitFor([&] { return rows() == expected; }, 10s)) << journal();
}

// Two applications, one with destinations of its own, one with the
// machine's from the registry; the engine of the first is started again in
// the middle of its hang. Each kind reaches where it was sent, the
// Alertmanager holds the hang firing across the restart and PagerDuty hears
// of one problem, and every alert links to its application on the status page.
TEST_F(EngineAlerts, EachApplicationsDestinationsTakeTheirKindsAcrossARestartOfTheEngine) {
    testing::WebhookReceiver alertmanager, pagerDuty, ownChat, machineChat;
    // The routing key is read from this file through the SecretFile attribute.
    tolvar::testing::writeBytes(dir.file("pd-key"), "R0UTINGKEY\n");
    // A plain-text template giving the id, kind and status link of each alert of the listed kinds.
    const auto chat = [](testing::WebhookReceiver& to, const std::string& kinds) {
        return "<Destination Format=\"template\" Name=\"chat\" Url=\"" + to.url("/") +
               "\" ContentType=\"text/plain\" Kinds=\"" + kinds + "\">{{id}} {{kind}} {{status_url}}</Destination>";
    };
    // Application 1's own destinations: the alertmanager format takes the hang and its
    // acknowledgement, the pagerduty format also takes repeats, recoveries and restart reports,
    // and its chat takes the hang and the acknowledgement.
    app.destinationsXml = "<Destinations><Destination Format=\"alertmanager\" Name=\"am\" Url=\"" +
                          alertmanager.url("/") + "\" Kinds=\"no_response,acknowledged\"/>" +
                          "<Destination Format=\"pagerduty\" Name=\"pd\" Url=\"" + pagerDuty.url("/v2/enqueue") +
                          "\" SecretFile=\"" + dir.file("pd-key") +
                          "\" Kinds=\"no_response,repeat,recovered,acknowledged,restart_done\"/>" +
                          chat(ownChat, "no_response,acknowledged") + "</Destinations>";
    // Application 2 has no destinations of its own, so the machine's list from the registry
    // applies to it.
    testing::AppSpec second = app;
    second.id = 2;
    second.destinationsXml.clear();
    writeSettings({app, second});
    settings::Destination machineDestination{settings::DestinationFormat::Template, "chat", machineChat.url("/"), "", "",
                                             "text/plain", "{{id}} {{kind}} {{status_url}}", 0};
    // The machine's chat takes hangs and recoveries only.
    machineDestination.give(settings::RouteKind::NoResponse);
    machineDestination.give(settings::RouteKind::Recovered);
    registry.setString(settings::kRegKey, settings::kDestinationsValue, settings::destinationsText({machineDestination}));
    // The public URL from which each alert's link to its application is built.
    setRegistry(settings::kWebPublicUrlValue, "https://status.example/");

    startEngine();
    testing::ManualEngineClock secondClock;
    // The second application's engine shares registry and runtime, with its own clock and outbox.
    testing::EngineThread secondEngine(engineContext(registry, runtime(), secondClock, "outbox-2"), 2);
    ASSERT_TRUE(waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") == 2; }));
    ASSERT_TRUE(secondClock.settle());
    ASSERT_TRUE(beat(false, 1000, 0));
    sender.send("TOLVARAPP0002", channel::alive(false, 1000, 0));
    ASSERT_TRUE(secondClock.settleUntil([&](std::optional<TimePoint> deadline) { return deadline.has_value(); }));
    clock.advance(1000ms);
    secondClock.advance(1000ms);

    const auto bodies = [](const testing::WebhookReceiver& from) {
        std::vector<std::string> got;
        for (const auto& post : from.posts()) got.push_back(post.body);
        return got;
    };
    const std::string ownLink = "https://status.example/#app-TOLVARAPP0001";
    const std::string machineLink = "https://status.example/#app-TOLVARAPP0002";
    ASSERT_TRUE(waitFor([&] { return alertmanager.count() == 1 && pagerDuty.count() == 1 && ownChat.count() == 1 &&
                                     machineChat.count() == 1; }, 10s))
        << journal();
    EXPECT_EQ(bodies(ownChat)[0], "TOLVARAPP0001 no_response " + ownLink);
    EXPECT_EQ(bodies(machineChat)[0], "TOLVARAPP0002 no_response " + machineLink);
    // Kept so it can be compared after the engine restarts. jsonField prefixes strings with "str:"
    // and returns "missing" for absent fields.
    const std::string startsAt = testing::jsonField(alertmanager.posts()[0].body, "0.startsAt");
    EXPECT_EQ(testing::jsonField(alertmanager.posts()[0].body, "0.generatorURL"), "str:" + ownLink);
    EXPECT_EQ(testing::jsonField(pagerDuty.posts()[0].body, "links.0.href"), "str:" + ownLink);

    // The machine's chat doesn't take acknowledgements, so only application 1's three destinations
    // receive this.
    ASSERT_TRUE(tell(channel::acknowledge("佐藤"), "ﾄﾙﾊﾞｰの確認を受けました (佐藤)"));
    ASSERT_TRUE(waitFor([&] { return alertmanager.count() == 2 && pagerDuty.count() == 2 && ownChat.count() == 2; }, 10s))
        << journal();
    EXPECT_EQ(bodies(ownChat)[1], "TOLVARAPP0001 acknowledged " + ownLink);

    EXPECT_EQ(engine->stop(), 0);
    // Application 1's engine restarts while its hang is still open and acknowledged.
    engine.emplace(engineContext(registry, runtime(), clock), 1);
    ASSERT_TRUE(waitFor([&] { return journalCount("監視ｻｰﾋﾞｽを開始しました") == 3; }));
    ASSERT_TRUE(clock.settle());
    // Only the alertmanager destination is sent the hang again at the start, with its original
    // startsAt, no end and the acknowledger. The pagerduty destination gets nothing new until the
    // recovery.
    ASSERT_TRUE(waitFor([&] { return alertmanager.count() == 3; }, 10s)) << "firing again at the start\n" << journal();
    const std::string resumed = alertmanager.posts()[2].body;
    EXPECT_EQ(testing::jsonField(resumed, "0.startsAt"), startsAt);
    EXPECT_EQ(testing::jsonField(resumed, "0.endsAt"), "missing");
    EXPECT_EQ(testing::jsonField(resumed, "0.annotations.acknowledged_by"), "str:佐藤");

    // The same process's engine listens on a socket of the same name: a sender of its own finds it.
    channel::Sender again{runtime()};
    // These heartbeats end both applications' hangs: the alertmanager post gains an end, and the
    // pagerduty destination gets its third event.
    again.send(kName, channel::alive(false, 1000, 0));
    sender.send("TOLVARAPP0002", channel::alive(false, 1000, 0));
    ASSERT_TRUE(waitFor([&] { return alertmanager.count() == 4 && pagerDuty.count() == 3 && machineChat.count() == 2; }, 10s))
        << journal();
    EXPECT_NE(testing::jsonField(alertmanager.posts()[3].body, "0.endsAt"), "missing") << "ended at the recovery";
    std::vector<std::string> actions, keys;
    for (const auto& post : pagerDuty.posts()) {
        actions.push_back(testing::jsonField(post.body, "event_action"));
        keys.push_back(testing::jsonField(post.body, "dedup_key"));
    }
    // Trigger, acknowledge and resolve, in that order, all under one dedup key.
    EXPECT_EQ(actions, (std::vector<std::string>{"str:trigger", "str:acknowledge", "str:resolve"}));
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u) << "one problem";
    EXPECT_EQ(bodies(machineChat)[1], "TOLVARAPP0002 recovered " + machineLink);
    EXPECT_EQ(ownChat.count(), 2u) << "the first application's chat takes no recovery";
    secondEngine.stop();
}

}  // namespace
}  // namespace tolvar::monitor
