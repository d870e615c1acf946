// The engine at work, run in the test's process on a clock the test moves:
// heartbeats come over the notice channel, a listener sees the notices, a
// real SMTP server (aiosmtpd) receives the mails, BatchPath and the restart
// command (harmless scripts) leave marker files, and the journal holds the
// lines. Times below are the clock's; only the mails and programs take real time.
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <thread>

#include "channel/engine_files.h"
#include "channel/engine_status.h"
#include "channel/mqtt/mqtt_session.h"
#include "channel/printable.h"
#include "monitor/engine/status_publisher.h"
#include "platform/json_string.h"
#include "tests/support/engine_test_base.h"
#include "tests/support/engine_thread.h"
#include "tests/support/loopback.h"
#include "tests/support/manual_engine_clock.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/tool_run.h"
#include "tests/support/webhook_receiver.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using testing::kName;
using tolvar::testing::waitFor;

class EngineTest : public testing::EngineTestBase {
protected:
    void startEngine() {
        engine.emplace(engineContext(registry, runtime(), clock), 1);
        ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
        ASSERT_TRUE(clock.settle());
    }
    // Returns once the engine took the heartbeat: it then waits for the hang at the unstable time from now.
    bool beat(bool restart, std::uint32_t unstableMs, std::uint32_t delayMs) {
        sender.send(kName, channel::alive(restart, unstableMs, delayMs));
        return tookHeartbeat(unstableMs);
    }
    bool tookHeartbeat(std::uint32_t unstableMs) {
        const TimePoint hangDue = clock.now() + std::chrono::milliseconds(unstableMs);
        return clock.settleUntil([&](std::optional<TimePoint> deadline) { return deadline == hangDue; });
    }
    // Heartbeats every 100 ms for a while, as a live application sends them; returns the time of the last.
    TimePoint beatFor(std::chrono::milliseconds span, bool restart, std::uint32_t unstableMs, std::uint32_t delayMs) {
        const TimePoint end = clock.now() + span;
        for (;;) {
            if (!beat(restart, unstableMs, delayMs) || clock.now() + 100ms >= end) return clock.now();
            clock.advance(100ms);
        }
    }
    // Programs started and not yet ended, by the journal.
    int programsRunning() const {
        int ended = 0;
        for (const char* end : {"が終了しました", "を開始できませんでした", "が時間内に終わらない", "がシグナル "})
            ended += journalCount(end);
        return journalCount(" を開始します: ") - ended;
    }

    testing::ManualEngineClock clock;
    std::optional<testing::EngineThread> engine;
};

TEST_F(EngineTest, AHangIsNoticedMailedToItsRecipientAndLoggedAndTheBatchRuns) {
    startEngine();
    // Also through the tool, as a script would report.
    ASSERT_TRUE(run({"alive", kName, "0", "1500", "0"}, TOLVAR_NOTIFY_PROGRAM).succeeded());
    ASSERT_TRUE(tookHeartbeat(1500));
    clock.advance(100ms);
    const TimePoint last = beatFor(1s, false, 1500, 0);
    clock.advanceTo(last + 1499ms);
    EXPECT_FALSE(journalHas("ﾄﾙﾊﾞｰを検出しました")) << "not before the unstable time";
    clock.advance(1ms);
    auto coded = nextNotice(channel::MessageKind::CodedNotice);
    ASSERT_TRUE(coded.has_value()) << "detected at the unstable time";
    EXPECT_EQ(coded->code, 3);
    EXPECT_EQ(coded->b, kName);
    EXPECT_NE(coded->c.find("ﾄﾙﾊﾞｰを検出しました"), std::string::npos) << coded->c;

    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s));
    EXPECT_EQ(smtp.recorded(1, "rcpt"), "first@example.com") << "only the recipient of the no-response kind";
    EXPECT_EQ(smtp.recorded(1, "from"), "admin@example.com");
    const std::string mail = mailText(1);
    EXPECT_NE(mail.find("Subject: [トルバー] 応答なし"), std::string::npos) << mail;
    EXPECT_NE(mail.find("応答がありません。|"), std::string::npos) << mail;
    EXPECT_NE(mail.find("TOLVARAPP0001\t"), std::string::npos) << "the recent log lines: " << mail;
    EXPECT_NE(mail.find("トルバーを検出しました"), std::string::npos) << mail;

    ASSERT_TRUE(waitFor([&] { return markerCount("batch") == 1 && journalHas("BatchPath: batch ran"); }));
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾒｰﾙを送信しました: 無応答 → first@example.com"); }));
    const std::string text = journal();
    EXPECT_NE(text.find("\tTOLVARAPP0001\t"), std::string::npos);
    EXPECT_NE(text.find("\t1\tﾄﾙﾊﾞｰを検出しました"), std::string::npos) << "an error line: " << text;
    EXPECT_NE(text.find("\r\n"), std::string::npos) << "CR LF line ends";
    EXPECT_EQ(markerCount("restart"), 0) << "no restart without the flag";

    ASSERT_TRUE(beat(false, 1500, 0));
    auto recovered = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->c, "応答が戻りました。");
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 2; }, 10s)) << "the recovery, to the after-restart kind's";
    EXPECT_EQ(smtp.recorded(2, "rcpt"), "second@example.com");
    EXPECT_EQ(journalCount("ﾒｰﾙを送信します: "), 2);

    ASSERT_TRUE(waitFor([&] { return programsRunning() == 0; }));
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(engine->stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
    const std::string end = journal();
    EXPECT_EQ(end.substr(end.rfind("\t") + 1), "監視ｻｰﾋﾞｽを停止しました\r\n") << "the last line";
}

TEST_F(EngineTest, AHeartbeatWithinTheDelayPreventsTheRestartAndNoneLetsItRunOnce) {
    registry.setDWord("SOFTWARE\\TARN\\TOLVAR", "AlertQuietMinutes", 0);  // each hang alerted
    startEngine();
    const TimePoint last = beatFor(500ms, true, 1500, 2500);
    clock.advanceTo(last + 1500ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value());
    clock.advance(1s);
    ASSERT_TRUE(beat(true, 1500, 2500));
    const TimePoint lastBeat = clock.now();
    auto cancelled = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(cancelled->c, "応答が戻りました。再起動を中止しました。");
    clock.advance(2s);
    EXPECT_FALSE(journalHas("再起動します: ")) << "the heartbeat came within the delay";

    // Silent now: hang, then the restart after the unstable time and the delay, once.
    clock.advanceTo(lastBeat + 3999ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value());
    EXPECT_FALSE(journalHas("再起動します: ")) << "not before the delay";
    clock.advance(1ms);
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; }));
    ASSERT_TRUE(waitFor([&] { return journalHas("再起動ｺﾏﾝﾄﾞ: restart ran"); }));
    clock.advance(3s);
    EXPECT_EQ(journalCount("再起動します: "), 1) << "one restart for one hang";
    EXPECT_EQ(markerCount("restart"), 1);
    EXPECT_EQ(journalCount("ﾒｰﾙを送信します: 無応答"), 2) << "a no-response mail for each of the two hangs";
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 4; }, 10s)) << "and one for the first one's end and the restart";
    EXPECT_EQ(journalCount("ﾒｰﾙを送信します: 再起動実行"), 1);

    ASSERT_TRUE(beat(true, 1500, 2500));
    auto back = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->c, "再起動後の応答を確認しました。");
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 5; }, 10s));
    EXPECT_EQ(smtp.recorded(5, "rcpt"), "second@example.com");
    EXPECT_NE(mailText(5).find("Subject: [トルバー] 再起動しました"), std::string::npos) << "the after-restart kind's own";
}

TEST_F(EngineTest, FlappingHeartbeatsRunOneBatchAtATimeAndRestartOnce) {
    // A BatchPath that outlasts the flapping, which the clock makes take no real time.
    app.batchPath = dir.file("slow-batch.sh");
    tolvar::testing::writeBytes(app.batchPath, "#!/bin/sh\necho batch >> " + marker("batch") + "\nsleep 2\n");
    ::chmod(app.batchPath.c_str(), 0755);
    writeSettings({app});
    startEngine();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(beat(true, 200, 0));
        clock.advance(350ms);
    }
    ASSERT_TRUE(waitFor([&] { return journalHas("BatchPath が終了しました"); }, 10s));
    EXPECT_EQ(journalCount("ﾄﾙﾊﾞｰを検出しました"), 8);
    EXPECT_EQ(markerCount("batch"), 1);
    EXPECT_EQ(journalCount("BatchPath がまだ実行中のため、今回は実行しません"), 7);
    EXPECT_EQ(markerCount("restart"), 1);
    EXPECT_EQ(journalCount("再起動します: "), 1) << "the later hangs wait for the minute and recover before it";
}

TEST_F(EngineTest, AMailServerThatIsDownDelaysNothingAndTheFailureIsLogged) {
    const tolvar::testing::RefusingPort closed;
    setRegistry("SmtpPort", std::to_string(closed.port()));

    startEngine();
    const TimePoint last = beatFor(300ms, true, 1500, 500);
    clock.advanceTo(last + 1500ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value()) << "detected on time";
    clock.advanceTo(last + 2000ms);
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; })) << "the restart on time";
    // The retries wait on the engine's clock.
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾒｰﾙの送信に失敗しました。20 ms 後に再送します"); }, 10s)) << journal();
    ASSERT_TRUE(waitFor(
        [&] {
            clock.advance(50ms);
            return journalHas("ﾒｰﾙを送信できませんでした: 無応答 → first@example.com (10061");
        },
        10s))
        << journal();
}

constexpr const char* kStateTopic = "tolvar/web-01/TOLVARAPP0001/state";

TEST_F(EngineTest, PublishesItsStateAndNoticesOnTheBroker) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    tolvar::testing::MqttBroker broker;
    tolvar::testing::MqttSubscriber subscriber(broker.port());
    setRegistry("MqttUrl", broker.url());
    setRegistry("MachineName", "web-01");
    startEngine();
    ASSERT_TRUE(subscriber.waitFor(kStateTopic, R"("state":"waiting")"));

    const TimePoint last = beatFor(300ms, false, 1500, 0);
    const auto watching = subscriber.waitFor(kStateTopic, R"("state":"watching")");
    ASSERT_TRUE(watching);
    EXPECT_NE(watching->payload.find(R"("last_heartbeat":"20)"), std::string::npos) << watching->payload;
    clock.advanceTo(last + 1500ms);
    const auto coded = nextNotice(channel::MessageKind::CodedNotice);
    ASSERT_TRUE(coded);
    const auto notice = subscriber.waitFor("tolvar/web-01/TOLVARAPP0001/notice", R"("kind":"coded","code":3)");
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->payload.find(tolvar::jsonString(coded->c)), std::string::npos) << "the channel's fields";
    EXPECT_TRUE(subscriber.waitFor(kStateTopic, R"("state":"hung","id":"TOLVARAPP0001","machine":"web-01")"));
    EXPECT_TRUE(subscriber.waitFor(kStateTopic, R"("hangs":1,"recoveries":0,"restarts":0,"mails":1)"));

    ASSERT_TRUE(beat(false, 1500, 0));
    EXPECT_TRUE(subscriber.waitFor(kStateTopic, R"("state":"watching")", 0));
    EXPECT_TRUE(subscriber.waitFor(kStateTopic, R"("recoveries":1)"));
    EXPECT_EQ(engine->stop(), 0);
    EXPECT_TRUE(subscriber.find(kStateTopic, R"("state":"stopped")"));
    const tolvar::testing::MqttSubscriber late(broker.port());
    const auto kept = late.waitFor(kStateTopic, R"("state":"stopped")");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->retained);
}

// The broker's last heartbeat follows the heartbeats, at most once a
// kHeartbeatPublishGap of the engine's clock, and an engine started again
// tells the one the stopped engine had.
TEST_F(EngineTest, PublishesTheLastHeartbeatAtABoundedRateAndKeepsItAcrossARestart) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    tolvar::testing::MqttBroker broker;
    tolvar::testing::MqttSubscriber subscriber(broker.port());
    setRegistry("MqttUrl", broker.url());
    setRegistry("MachineName", "web-01");
    startEngine();
    // No hang while the clock moves on. The broker's keep-alive comes before
    // the hang's deadline: a heartbeat is taken once the engine settles.
    const auto beatLong = [&] {
        sender.send(kName, channel::alive(false, 600000, 0));
        return clock.settle();
    };
    ASSERT_TRUE(beatLong());
    const auto watching = subscriber.waitFor(kStateTopic, R"("state":"watching")");
    ASSERT_TRUE(watching);
    const auto heartbeatOf = [](const std::string& json) { return channel::parseEngineStatusJson(json)->lastHeartbeat; };
    const auto first = heartbeatOf(watching->payload);
    ASSERT_TRUE(first);
    const auto statesSeen = [&] {
        std::size_t count = 0;
        for (const auto& message : subscriber.messages()) count += message.topic == kStateTopic ? 1 : 0;
        return count;
    };
    const std::size_t before = statesSeen();

    std::this_thread::sleep_for(1100ms);  // later heartbeats are of another second
    for (int second = 1; second < kHeartbeatPublishGap.count(); ++second) {
        clock.advance(1s);
        ASSERT_TRUE(beatLong());
    }
    clock.advance(999ms);
    ASSERT_TRUE(beatLong());
    clock.advance(1ms);
    ASSERT_TRUE(beatLong());
    ASSERT_TRUE(waitFor([&] { return statesSeen() > before; }));
    const auto later = subscriber.messages().back();
    EXPECT_EQ(statesSeen(), before + 1) << "one state for eleven heartbeats";
    ASSERT_EQ(later.topic, kStateTopic);
    const auto published = heartbeatOf(later.payload);
    ASSERT_TRUE(published);
    EXPECT_GT(*published, *first);
    EXPECT_NE(later.payload.find(R"("state":"watching")"), std::string::npos) << later.payload;

    EXPECT_EQ(engine->stop(), 0);
    ASSERT_TRUE(subscriber.waitFor(kStateTopic, R"("state":"stopped")"));
    const std::size_t stopped = subscriber.count();
    startEngine();
    const auto restarted = subscriber.waitFor(kStateTopic, R"("id":"TOLVARAPP0001")", stopped);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->payload.find(R"("state":"stopped")"), std::string::npos) << restarted->payload;
    EXPECT_EQ(heartbeatOf(restarted->payload), published) << restarted->payload;
    const auto status = channel::readEngineStatus(runtime(), kName);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->lastHeartbeat, published);
}

TEST_F(EngineTest, ABrokerThatIsDownDelaysNothingAndGetsTheStateWhenBack) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    tolvar::testing::MqttBroker broker;
    setRegistry("MqttUrl", broker.url());
    setRegistry("MachineName", "web-01");
    startEngine();
    ASSERT_TRUE(waitFor([&] { return journalHas("MQTT ﾌﾞﾛｰｶに接続しました"); }));
    // Taken before the broker goes: its tries to connect again are deadlines of their own.
    const TimePoint last = beatFor(300ms, false, 1500, 0);
    broker.stop();
    ASSERT_TRUE(waitFor([&] { return journalHas("MQTT ﾌﾞﾛｰｶとの接続が切れました"); }));

    clock.advanceTo(last + 1500ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value()) << "detected on time";
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s)) << "mailed";

    broker.start();
    tolvar::testing::MqttSubscriber subscriber(broker.port());
    // Connected again after a wait on the engine's clock.
    EXPECT_TRUE(waitFor([&] {
        clock.advance(1s);
        return subscriber.find(kStateTopic, R"("state":"hung")").has_value();
    }, 40s));
    EXPECT_TRUE(journalHas("MQTT ﾌﾞﾛｰｶに再接続しました"));
}

// Heartbeats that come only through the broker, sent with the tool as another machine would.
class BrokerHeartbeatTest : public EngineTest {
protected:
    // Without acl, anyone may do anything; with it, web01 logs in with "secret" and the rest is anonymous.
    void startWithBroker(const std::string& acl = {}) {
        if (acl.empty())
            broker.emplace();
        else
            broker.emplace("web01", "secret", false, acl);
        setRegistry("MqttUrl", broker->url());
        setRegistry("MachineName", "web-01");
        startEngine();
        ASSERT_TRUE(waitFor([&] { return journalHas("MQTT ﾌﾞﾛｰｶに接続しました"); }));
    }
    tolvar::testing::ToolResult brokerAlive(const std::string& url, const std::string& id = kName) {
        return tolvar::testing::runTool(TOLVAR_NOTIFY_PROGRAM,
                                        {"alive", "--broker", url, "--machine", "web-01", id, "0", "1500", "0"});
    }
    std::string loginUrl(const std::string& password = "secret") const {
        return "mqtt://web01:" + password + "@127.0.0.1:" + std::to_string(broker->port());
    }
    // The first one also waits for the engine's subscription to be in place.
    bool beatThroughBroker(const std::string& url) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (brokerAlive(url).exitStatus != 0) return false;
            if (tookHeartbeat(1500)) return true;
        }
        return false;
    }

    std::optional<tolvar::testing::MqttBroker> broker;
};

TEST_F(BrokerHeartbeatTest, HeartbeatsThroughTheBrokerKeepTheApplicationAliveUntilTheyStop) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    startWithBroker();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(beatThroughBroker(loginUrl())) << journal();
        clock.advance(1000ms);
    }
    const TimePoint last = clock.now() - 1000ms;
    EXPECT_FALSE(journalHas("ﾄﾙﾊﾞｰを検出しました")) << "kept alive by the broker's heartbeats alone";
    clock.advanceTo(last + 1500ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value()) << "the hang once they stop";

    // Anything but a heartbeat on the topic is dropped and journaled.
    channel::MqttSession session(*channel::parseMqttUrl(broker->url()), "web01", "secret");
    session.connect(10s);
    for (const char* payload : {"A\t1\t1500", "N\ta\tb\tc", "hello"})
        session.publish("tolvar/web-01/TOLVARAPP0001/alive", payload, 10s);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾊｰﾄﾋﾞｰﾄでないﾒｯｾｰｼﾞを破棄しました: "); })) << journal();
    EXPECT_EQ(journalCount("ﾊｰﾄﾋﾞｰﾄでないﾒｯｾｰｼﾞを破棄しました: "), 1) << "one line for a burst";
}

TEST_F(BrokerHeartbeatTest, TheBrokersRulesKeepAClientFromAnotherApplicationsHeartbeats) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    // The engine (anonymous here) reads and writes its topics; web01 may write TOLVARAPP0002's heartbeats only.
    startWithBroker("topic readwrite tolvar/#\nuser web01\ntopic write tolvar/+/TOLVARAPP0002/alive\n");
    const std::string anonymous = broker->url();
    ASSERT_TRUE(beatThroughBroker(anonymous)) << journal();
    const TimePoint last = clock.now();
    clock.advance(1000ms);
    const auto refused = brokerAlive(loginUrl());
    EXPECT_EQ(refused.exitStatus, 0) << "the broker acknowledges what its rules drop: " << refused.err;
    // The broker passes on what it lets through in order: once a later message is handled, so was that heartbeat.
    channel::MqttSession engineLogin(*channel::parseMqttUrl(anonymous), "", "");
    engineLogin.connect(10s);
    engineLogin.publish("tolvar/web-01/TOLVARAPP0001/alive", "not a heartbeat", 10s);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾊｰﾄﾋﾞｰﾄでないﾒｯｾｰｼﾞを破棄しました: "); }, 10s)) << journal();
    ASSERT_TRUE(clock.settle());
    clock.advanceTo(last + 1500ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value()) << "web01's heartbeats did not count";
}

TEST_F(BrokerHeartbeatTest, AWrongLoginOrAnAbsentBrokerFailsClearly) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    broker.emplace("web01", "secret");
    const auto wrong = brokerAlive(loginUrl("wrong"));
    EXPECT_EQ(wrong.exitStatus, 1);
    EXPECT_NE(wrong.err.find("refused the login"), std::string::npos) << wrong.err;

    int port = 0;
    ::close(tolvar::testing::openLoopbackSocket(false, port));
    const auto absent = brokerAlive("mqtt://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(absent.exitStatus, 1);
    EXPECT_NE(absent.err.find("cannot reach the MQTT broker"), std::string::npos) << absent.err;

    // A login over plain MQTT to another machine is refused before any connection.
    const auto readable = brokerAlive("mqtt://web01:secret@mqtt.example.invalid:1883");
    EXPECT_EQ(readable.exitStatus, 1);
    EXPECT_NE(readable.err.find("would send the password readable"), std::string::npos) << readable.err;
}

TEST_F(BrokerHeartbeatTest, ListenThroughTheBrokerPrintsTheEnginesNoticesAsTheLocalListen) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    startWithBroker();
    const std::string output = dir.file("listened");
    // Named, the machine's lines are the local listen's; unnamed, each would start with "[web-01] ".
    tolvar::testing::SpawnedProcess listen(
        {TOLVAR_NOTIFY_PROGRAM, "listen", "--broker", loginUrl(), "--machine", "web-01", kName}, output);
    // The test page's notice back, until the listener is subscribed.
    for (int attempt = 0; attempt < 50 && tolvar::testing::readBytes(output).empty(); ++attempt) {
        sender.send(kName, channel::testAction(2));
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_FALSE(tolvar::testing::readBytes(output).empty()) << journal();

    ASSERT_TRUE(beat(false, 1500, 0));
    clock.advance(1500ms);
    std::optional<channel::Message> hang;
    while ((hang = nextNotice(channel::MessageKind::CodedNotice)) && hang->c.find("ﾄﾙﾊﾞｰを検出しました") == std::string::npos) {
    }
    ASSERT_TRUE(hang);
    const std::string line = "\n" + channel::printable(channel::noticeLine(*hang)) + "\n";
    EXPECT_TRUE(waitFor([&] { return ("\n" + tolvar::testing::readBytes(output)).find(line) != std::string::npos; }))
        << line << tolvar::testing::readBytes(output);
}

TEST_F(EngineTest, AHangIsPostedToEveryWebhookAndAFailedPostIsTriedAgain) {
    testing::WebhookReceiver receiver({500});
    app.webhooks = {receiver.url(), "ftp://example.com/hook"};
    writeSettings({app});
    startEngine();
    const TimePoint last = beatFor(300ms, false, 1000, 0);
    clock.advanceTo(last + 1000ms);
    ASSERT_TRUE(waitFor([&] { return journalHas("Webhook の送信に失敗しました。20 ms 後に再送します: 無応答 → http://127.0.0.1:"); },
                        10s))
        << journal();
    clock.advance(20ms);  // the retry waits on the engine's clock
    ASSERT_TRUE(waitFor([&] { return journalHas("Webhook を送信しました: 無応答 → http://127.0.0.1:"); }, 10s)) << journal();
    EXPECT_TRUE(journalHas("Webhook の URL が正しくないため送信しません: 無応答 → ftp://example.com/…"));
    EXPECT_FALSE(journalHas("secret")) << "the URL's query stays out of the journal";

    const auto posts = receiver.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].body, posts[1].body);
    for (const char* member : {"\"kind\":\"no_response\"", "\"id\":\"TOLVARAPP0001\"", "\"application\":\"受注\"",
                               "\"subject\":\"[トルバー] 応答なし: 受注 (", "ﾄﾙﾊﾞｰを検出しました"})
        EXPECT_NE(posts[1].body.find(member), std::string::npos) << member << " in " << posts[1].body;
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s)) << "the mails go as before";
}

// The status file says what the broker is told, counts the mails and posts
// that failed, and follows the heartbeats, a heartbeat alone rewriting it only
// once the time in it is kHeartbeatWriteGap behind on the engine's clock.
TEST_F(EngineTest, KeepsItsStatusFileWithTheFailuresAndTheLastHeartbeat) {
    const tolvar::testing::RefusingPort closed;
    setRegistry("SmtpPort", std::to_string(closed.port()));
    testing::WebhookReceiver receiver({500, 500, 500, 500});
    app.webhooks = {receiver.url()};
    writeSettings({app});
    startEngine();
    const auto status = [&] { return channel::readEngineStatus(runtime(), kName); };
    ASSERT_TRUE(waitFor([&] { return status() && status()->state == channel::EngineRunState::Waiting; })) << "at the start";
    EXPECT_EQ(status()->id, kName);
    EXPECT_EQ(status()->application, "受注");

    // The heartbeat's time is the machine's, in whole seconds; the gap is the engine's clock.
    const auto heartbeatInFile = [&] {
        const auto read = status();
        return read && read->lastHeartbeat ? *read->lastHeartbeat : std::chrono::system_clock::time_point{};
    };
    const auto fresh = [](std::chrono::system_clock::time_point written) {
        return std::chrono::system_clock::now() - written <= 1200ms;
    };
    constexpr std::uint32_t kLongUnstable = 600000;  // no hang while the clock moves on
    ASSERT_TRUE(beat(false, kLongUnstable, 0));
    EXPECT_EQ(status()->state, channel::EngineRunState::Watching);
    const auto first = heartbeatInFile();
    EXPECT_TRUE(fresh(first)) << "the first heartbeat is a change of state, written at once";
    std::this_thread::sleep_for(1100ms);  // later heartbeats are of another second
    const std::pair<std::chrono::milliseconds, bool> steps[] = {{kHeartbeatWriteGap - 1ms, false}, {1ms, true}};
    for (const auto& [moved, rewritten] : steps) {
        clock.advance(moved);
        ASSERT_TRUE(beat(false, kLongUnstable, 0));
        EXPECT_EQ(heartbeatInFile() != first, rewritten) << "after " << moved.count() << " ms more";
    }
    EXPECT_TRUE(fresh(heartbeatInFile()));
    EXPECT_EQ(status()->state, channel::EngineRunState::Watching);
    ASSERT_TRUE(beat(false, 1500, 0));

    clock.advance(1500ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value());
    ASSERT_TRUE(waitFor(
        [&] {
            clock.advance(50ms);  // the retries wait on the engine's clock
            return status()->mailFailures == 1 && status()->webhookFailures == 1;
        },
        10s))
        << journal();
    EXPECT_EQ(status()->state, channel::EngineRunState::Hung);
    EXPECT_EQ(status()->hangs, 1u);
    EXPECT_EQ(status()->mails, 1u);

    EXPECT_EQ(engine->stop(), 0);
    const auto stopped = status();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->state, channel::EngineRunState::Stopped);
    EXPECT_EQ(stopped->mailFailures, 1u) << "the counts stay in the last word";
    const auto files = channel::engineFiles(runtime(), kName);
    EXPECT_EQ(std::filesystem::status(files.status).permissions(), std::filesystem::status(files.checkpoint).permissions())
        << "readable as the engine's other files";
}

// The supervisor watches the settings file and the registry for all engines and says which changed.
TEST_F(EngineTest, ReadsAgainWhatTheSupervisorSaysChangedAndEverythingOnAPlainSighup) {
    startEngine();
    app.subject = "[トルバー] 新しい件名";
    writeSettings({app});
    engine->reload(ReloadCause::SettingsReplaced);
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直しました (設定ﾌｧｲﾙの更新)"); }));
    TimePoint last = beatFor(300ms, false, 1000, 0);
    clock.advanceTo(last + 1000ms);
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 1; }, 10s));
    EXPECT_NE(mailText(1).find("Subject: [トルバー] 新しい件名"), std::string::npos);
    EXPECT_EQ(smtp.recorded(1, "from"), "admin@example.com");

    setRegistry("AdminMail", "watch@example.com");
    engine->reload(ReloadCause::RegistryChanged);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾚｼﾞｽﾄﾘの設定を読み直しました"); }));
    EXPECT_FALSE(journalHas("設定を読み直しました (SIGHUP)"));
    last = beatFor(300ms, false, 1000, 0);
    clock.advanceTo(last + 1000ms);
    ASSERT_TRUE(waitFor([&] { return smtp.messageCount() == 2; }, 10s));
    EXPECT_EQ(smtp.recorded(2, "from"), "watch@example.com") << "the mail server's values as changed";

    engine->signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直しました (SIGHUP)"); }));
    std::filesystem::remove(settingsFile());
    writeAnsiText(settingsFile(), "<Tolvar>broken");
    engine->signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直せません。前の設定で監視を続けます"); }));
    EXPECT_TRUE(clock.settle()) << "still running";
}

// A SIGHUP sent while another is pending is lost with its cause: what either
// cause names is read with the other.
TEST_F(EngineTest, AChangeWhoseSignalWasLostIsReadWithTheOthers) {
    startEngine();
    app.subject = "[トルバー] 新しい件名";
    writeSettings({app});
    engine->reload(ReloadCause::RegistryChanged);
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直しました (設定ﾌｧｲﾙの更新)"); }));

    setRegistry("AdminMail", "watch@example.com");
    engine->reload(ReloadCause::SettingsReplaced);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾚｼﾞｽﾄﾘの設定を読み直しました"); }));
    EXPECT_EQ(journalCount("設定を読み直しました (設定ﾌｧｲﾙの更新)"), 1) << "the same file, not journaled again";
    EXPECT_TRUE(clock.settle());
}

// A value the engine cannot use is journaled with the value it uses instead,
// once: the reads after it say nothing more of it until it changes.
TEST_F(EngineTest, AnUnusableRegistryValueIsJournaledOnceWithTheValueUsedInstead) {
    setRegistry("AlertQuietMinutes", "-1");
    setRegistry("HistoryDays", "abc");
    setRegistry("SmtpTls", "ssl");
    registry.setString(settings::applicationKey(1), "RenotifyMinutes", "ten");
    const std::string lines[] = {
        "ﾚｼﾞｽﾄﾘの AlertQuietMinutes「-1」は 0 から 1440 までの整数でないため、5 を使います",
        "ﾚｼﾞｽﾄﾘの RenotifyMinutes「ten」は 0 から 1440 までの整数でないため、0 を使います",
        "ﾚｼﾞｽﾄﾘの HistoryDays「abc」は 1 から 36500 までの整数でないため、90 を使います",
        "ﾒｰﾙを送りません: SmtpTls \"ssl\" names no protection",
    };
    startEngine();
    for (const std::string& line : lines) ASSERT_TRUE(waitFor([&] { return journalHas(line); })) << journal();

    setRegistry("AdminMail", "watch@example.com");
    setRegistry("AlertQuietMinutes", "5000");
    engine->reload(ReloadCause::RegistryChanged);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾚｼﾞｽﾄﾘの設定を読み直しました"); })) << journal();
    EXPECT_EQ(journalCount("ﾚｼﾞｽﾄﾘの AlertQuietMinutes「5000」は 0 から 1440 までの整数でないため、1440 を使います"), 1)
        << journal();
    for (const std::string& line : lines) EXPECT_EQ(journalCount(line), 1) << line;
}

// Another process holding the registry (SQLite, with its busy time-out of
// 30 s) holds up neither the watching nor the stop.
TEST_F(EngineTest, ARegistryHeldByAnotherProcessDelaysNeitherTheHangsNorTheStop) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(registry.databasePath().c_str(), &holder), SQLITE_OK);
    const auto close = std::unique_ptr<sqlite3, int (*)(sqlite3*)>(holder, sqlite3_close);
    // Writers wait for it, and opening the store writes.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    startEngine();
    for (int hang = 1; hang <= 2; ++hang) {
        const TimePoint last = beatFor(300ms, false, 1000, 0);
        clock.advanceTo(last + 1000ms);
        const auto coded = nextNotice(channel::MessageKind::CodedNotice);
        ASSERT_TRUE(coded.has_value()) << "hang " << hang;
        EXPECT_EQ(coded->code, 3);
    }
    engine->signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return journalHas("設定を読み直しました (SIGHUP)"); }));
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(engine->stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
}

TEST_F(EngineTest, AnswersTheTestPagesActions) {
    startEngine();
    sender.send(kName, channel::testAction(1));
    auto right = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(right.has_value());
    std::vector<std::string> fields;
    for (std::size_t at = 0, tab;; at = tab + 1) {
        tab = right->c.find('\t', at);
        fields.push_back(right->c.substr(at, tab - at));
        if (tab == std::string::npos) break;
    }
    ASSERT_EQ(fields.size(), 5u) << right->c;
    EXPECT_FALSE(fields[2].empty()) << "the account";
    EXPECT_EQ(fields[3], "OK");
    EXPECT_EQ(fields[4], "実行できます") << "the reason";

    sender.send(kName, channel::testAction(2));
    auto coded = nextNotice(channel::MessageKind::CodedNotice);
    ASSERT_TRUE(coded.has_value());
    EXPECT_EQ(coded->code, 3);

    sender.send(kName, channel::testAction(3));
    ASSERT_TRUE(waitFor([&] { return markerCount("restart") == 1; }));
    // Asked again at once: refused, each with a notice, while the first one's minute runs.
    for (int i = 0; i < 2; ++i) sender.send(kName, channel::testAction(3));
    for (int i = 0; i < 2; ++i) {
        auto refused = nextNotice(channel::MessageKind::Notice);
        ASSERT_TRUE(refused.has_value());
        EXPECT_NE(refused->c.find("再起動しません"), std::string::npos) << refused->c;
    }
    EXPECT_EQ(journalCount("再起動します: "), 1);

    setRegistry("RestartCommand", dir.file("no-such-program"));
    engine->reload(ReloadCause::RegistryChanged);
    ASSERT_TRUE(waitFor([&] { return journalHas("ﾚｼﾞｽﾄﾘの設定を読み直しました"); }));
    sender.send(kName, channel::testAction(1));
    right = nextNotice(channel::MessageKind::Notice);
    ASSERT_TRUE(right.has_value());
    EXPECT_NE(right->c.find("\tNG\t実行できません: "), std::string::npos) << right->c;
}

// Asking sudo for the restart right may take seconds: the watching goes on meanwhile.
TEST_F(EngineTest, ARestartCheckWaitingForSudoHoldsUpNothing) {
    const std::string sudo = dir.file("sudo");
    tolvar::testing::writeBytes(sudo, "#!/bin/sh\nexec sleep 30\n");
    ::chmod(sudo.c_str(), 0755);
    setRegistry("RestartCommand", sudo + " /bin/true");
    startEngine();
    const TimePoint last = beatFor(300ms, false, 1500, 0);
    sender.send(kName, channel::testAction(1));
    clock.advanceTo(last + 1500ms);
    ASSERT_TRUE(nextNotice(channel::MessageKind::CodedNotice).has_value()) << "the hang on time";
    std::optional<channel::Message> right;
    while ((right = nextNotice(channel::MessageKind::Notice, 20s)) && right->c.rfind("再起動権限\t", 0) != 0) {
    }
    ASSERT_TRUE(right.has_value()) << "answered once sudo's time is up";
    EXPECT_NE(right->c.find("\tNG\t"), std::string::npos) << right->c;
}

// Another account's heartbeats are dropped by the channel; the engine
// journals them once a minute at most, naming the last sender as the kernel
// gave it.
TEST_F(EngineTest, JournalsRefusedSendersAtMostOnceAMinute) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another account";
    startEngine();
    const auto socketPath = runtime() / "channel" / kName / ("engine-" + std::to_string(::getpid()) + ".sock");
    // Connects as root, sends as nobody: the credentials are those of the send.
    auto sendAsNobody = [&](int count) {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            const std::string beat = channel::encode(channel::alive(true, 1000, 0));
            for (int i = 0; i < count; ++i)
                if (::send(fd, beat.data(), beat.size(), 0) < 0) ::_exit(2);
            ::_exit(0);
        }
        ::close(fd);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return child;
    };
    const std::string line = "送信を許可されていない送信元からの通知を破棄しました: ";
    const pid_t first = sendAsNobody(3);
    ASSERT_TRUE(waitFor([&] { return journalHas("uid 65534, pid " + std::to_string(first) + ", 種別 A)"); }));
    sendAsNobody(2);
    // An allowed heartbeat queued behind them: once it is taken, so were they.
    ASSERT_TRUE(beat(false, 600000, 0));
    EXPECT_EQ(journalCount(line), 1) << "not twice in a minute";
    clock.advance(61s);
    const pid_t third = sendAsNobody(1);
    ASSERT_TRUE(waitFor([&] { return journalCount(line) == 2; }));
    EXPECT_TRUE(journalHas("pid " + std::to_string(third) + ", 種別 A)"));
}

}  // namespace
}  // namespace tolvar::monitor
