// An engine that checks its application itself, against real servers on
// loopback and on real time: nginx with php-fpm for a page that fails in
// each of its ways and recovers, a TCP port that closes, and an engine whose
// check hangs while a heartbeat's deadline comes. Each hang's alert says
// what the last failure was.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/unique_fd.h"
#include "tests/support/engine_test_base.h"
#include "tests/support/engine_thread.h"
#include "tests/support/loopback.h"
#include "tests/support/php_web_server.h"
#include "tests/support/static_web_server.h"
#include "tests/support/test_certificate.h"
#include "tests/support/webhook_receiver.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using testing::kName;
using tolvar::testing::waitFor;

// The page answers as mode.txt says: ok, 502, hang (until the mode changes) or nokeyword.
constexpr const char* kCheckedPage = R"(<?php
$mode = fn() => trim((string)@file_get_contents(__DIR__ . '/mode.txt'));
if ($mode() === '502') { http_response_code(502); echo 'bad gateway'; exit; }
if ($mode() === 'hang') { $end = time() + 30; while ($mode() === 'hang' && time() < $end) usleep(50000); }
if ($mode() === 'nokeyword') { echo 'maintenance'; exit; }
echo 'shop OK';
)";

// The fixture runs the engine in-process on an EngineThread with a steady clock and sends every
// alert of the application to a local WebhookReceiver. Each test calls watch() and then
// startEngine(), so the check XML is in the written settings before the engine exists.
class EngineCheckTest : public testing::EngineTestBase {
protected:
    EngineCheckTest() {
        // With the quiet time at zero, one hang yields one post, so the exact counts compared
        // through postsWith() below do not depend on how close together the failures come.
        setRegistry("AlertQuietMinutes", "0");  // each failure alerted, however close
        // Every alert of this application is posted to the receiver, whose recorded posts
        // postsWith() searches.
        app.webhooks = {receiver.url()};
    }
    // Stores the check XML on the one application and writes the settings for it alone; the XML
    // carries Kind, the target, Timeout, Interval and Unstable as each test gives them.
    void watch(const std::string& checkXml) {
        app.checkXml = checkXml;
        writeSettings({app});
    }
    void startEngine() {
        engine.emplace(EngineContext{registry.databasePath(), (dir.path() / "app/").string(), runtime(), clock, {}, {}, {},
                                     dir.path() / "outbox"},
                       1);
        // The default waitFor timeout applies; a test fails here if the engine's start line never
        // reaches the journal.
        ASSERT_TRUE(waitFor([&] { return journalHas("監視ｻｰﾋﾞｽを開始しました"); }));
    }
    // Counts the recorded posts whose body holds the quoted pair "kind":"<kind>" and also the
    // given text. With the default empty text, find("") returns 0, so only the kind decides.
    std::size_t postsWith(const std::string& kind, const std::string& text = "") const {
        const auto all = receiver.posts();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& post) {
            // The closing quote is part of the pattern, so kind "recovered" does not match a
            // longer kind value that begins with the same letters.
            return post.body.find("\"kind\":\"" + kind + "\"") != std::string::npos &&
                   post.body.find(text) != std::string::npos;
        }));
    }

    testing::WebhookReceiver receiver;
    SteadyEngineClock clock;
    std::optional<testing::EngineThread> engine;
};

// Puts one PHP page through three failure modes in turn. Each mode must bring exactly one
// no_response post naming its cause, and each return to ok must bring one more recovered post.
TEST_F(EngineCheckTest, EachWayAPageFailsIsAlertedWithItsCauseAndItsRecovery) {
    // PhpWebServer::missing() returns a non-empty name of what is absent, and the test is skipped
    // with that name.
    if (const auto missing = tolvar::testing::PhpWebServer::missing(); !missing.empty()) GTEST_SKIP() << "no " << missing;
    tolvar::testing::TempDir site;
    tolvar::testing::writeBytes(site.file("check.php"), kCheckedPage);
    // The page starts healthy, so the engine's first checks succeed before any failure is written.
    tolvar::testing::writeBytes(site.file("mode.txt"), "ok");
    tolvar::testing::PhpWebServer server(site.path(), runtime());
    ASSERT_TRUE(server.ready()) << server.logs();
    // A check every second that gives up after one second. The journal line asserted at the end
    // reports 3000 ms without a success, the same number as Unstable 3 here.
    watch("<Check><Kind>1</Kind><Url>http://" + server.host() +
          "/check.php</Url><Keyword>shop OK</Keyword><Timeout>1</Timeout><Interval>1</Interval><Unstable>3</Unstable></Check>");
    startEngine();
    ASSERT_TRUE(waitFor([&] { return journalHas("監視を開始しました"); }, 30s)) << journal() << server.logs();
    struct Case {
        const char* mode;
        std::string cause;
    } cases[] = {
        {"502", "HTTP ｽﾃｰﾀｽ 502"},
        {"hang", "1 秒で時間切れになりました"},
        {"nokeyword", "ｷｰﾜｰﾄﾞ \\\"shop OK\\\" がありません"},  // as the JSON escapes it
    };
    // Counts the recovered posts seen so far, so each case waits for exactly one more than the
    // cases before it produced.
    std::size_t recoveries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        tolvar::testing::writeBytes(site.file("mode.txt"), c.mode);
        // The causes differ, so posts left from earlier cases never satisfy this wait.
        EXPECT_TRUE(waitFor([&] { return postsWith("no_response", c.cause) == 1; }, 30s)) << journal();
        // The page's hang loop polls mode.txt every 50 ms, so writing ok also ends a request that
        // is still hanging.
        tolvar::testing::writeBytes(site.file("mode.txt"), "ok");
        EXPECT_TRUE(waitFor([&] { return postsWith("recovered") == recoveries + 1; }, 30s)) << journal();
        // Re-reads the count instead of adding one, so the next case is measured against the posts
        // that actually arrived.
        recoveries = postsWith("recovered");
    }
    // The first case's hang is journaled together with its last failure, the 502 status, after
    // 3000 ms without a successful check.
    EXPECT_TRUE(journalHas("ﾄﾙﾊﾞｰを検出しました。3000 ms の間、確認に成功していません (最後の失敗: HTTP ｽﾃｰﾀｽ 502"))
        << journal();
    EXPECT_TRUE(journalHas("確認に失敗しました: 1 秒で時間切れになりました")) << journal();
    // Three cases, so exactly three posts: no mode raised a second alert for the same hang.
    EXPECT_EQ(postsWith("no_response"), 3U) << "one alert per hang";
}

TEST_F(EngineCheckTest, APortThatClosesIsAHangThatSaysTheConnectionWasRefused) {
    int port = 0;
    // openLoopbackSocket fills port with the bound port. Holding the socket in an optional lets
    // reset() close it while the engine is watching.
    std::optional<UniqueFd> open(tolvar::testing::openLoopbackSocket(true, port));
    watch("<Check><Kind>2</Kind><Host>127.0.0.1</Host><Port>" + std::to_string(port) +
          "</Port><Timeout>1</Timeout><Interval>1</Interval><Unstable>2</Unstable></Check>");
    startEngine();
    ASSERT_TRUE(waitFor([&] { return journalHas("監視を開始しました"); }, 30s)) << journal();
    open.reset();  // nothing listens there any more: the port refuses
    // Waits up to 30 s for the next coded notice on the channel. Its text c must carry the refusal
    // as the cause.
    const auto notice = nextNotice(channel::MessageKind::CodedNotice, 30s);
    ASSERT_TRUE(notice) << journal();
    EXPECT_NE(notice->c.find("接続を拒否されました"), std::string::npos) << notice->c;
}

TEST_F(EngineCheckTest, ACertificateNearItsEndIsAlertedOnceAndAnExpiredOneIsAHang) {
    if (!tolvar::testing::StaticWebServer::installed()) GTEST_SKIP() << "no nginx";
    tolvar::testing::TempDir site;
    tolvar::testing::writeBytes(site.file("index.html"), "shop OK");
    const auto now = std::chrono::system_clock::now();
    // Valid from a day ago until 72 hours ahead, which the expiry warning below reports as 3 days.
    const tolvar::testing::TestCertificate expiring(now - 24h, now + 72h);
    // Its validity ended an hour ago, so any handshake with it fails on the date.
    const tolvar::testing::TestCertificate expired(now - 48h, now - 1h);
    std::optional<tolvar::testing::StaticWebServer> server;
    // Held in an optional so the server can be destroyed and rebuilt with the other certificate.
    server.emplace(site.path(), tolvar::testing::StaticWebServer::Tls{expiring.certificate(), expiring.key()});
    ASSERT_TRUE(server->ready());
    // Kept so that the replacement server listens on the very port the engine already checks.
    const int port = server->port();
    // The administrator's CA file trusts both, as it would trust their real CA.
    tolvar::testing::writeBytes(site.file("ca.pem"), tolvar::testing::readBytes(expiring.certificate()) +
                                                         tolvar::testing::readBytes(expired.certificate()));
    watch("<Check><Kind>1</Kind><Url>" + server->url("/", true) + "</Url><CaFile>" + site.file("ca.pem") +
          "</CaFile><Timeout>1</Timeout><Interval>1</Interval><Unstable>3</Unstable></Check>");
    startEngine();
    // Expects exactly one warning, with 72 h left turned into 3 days.
    ASSERT_TRUE(waitFor([&] { return postsWith("certificate_expiring", "まで 3 日") == 1; }, 30s)) << journal();
    ASSERT_TRUE(waitFor([&] { return journalHas("監視を開始しました"); }, 30s)) << journal();
    // The server's certificate replaced by one that ended: each check now fails.
    server.reset();
    server.emplace(site.path(), tolvar::testing::StaticWebServer::Tls{expired.certificate(), expired.key()}, 1, port);
    ASSERT_TRUE(server->ready());
    // The expired certificate turns the failing checks into one no_response hang that names the
    // expiry.
    EXPECT_TRUE(waitFor([&] { return postsWith("no_response", "証明書の有効期限が切れています") == 1; }, 30s)) << journal();
    EXPECT_EQ(postsWith("certificate_expiring"), 1U) << "once a day";
}

TEST_F(EngineCheckTest, AHangingCheckHoldsUpNoOtherDeadline) {
    int port = 0;
    const UniqueFd silent(tolvar::testing::openLoopbackSocket(true, port));  // takes the connection, never answers
    watch("<Check><Kind>1</Kind><Url>http://127.0.0.1:" + std::to_string(port) +
          "/</Url><Timeout>60</Timeout><Interval>60</Interval><Unstable>600</Unstable></Check>");
    startEngine();
    sender.send(kName, channel::alive(false, 300, 0));
    // The heartbeat's hang is due in 300 ms; the check ends in a minute.
    const auto notice = nextNotice(channel::MessageKind::CodedNotice, 20s);
    ASSERT_TRUE(notice) << journal();
    EXPECT_NE(notice->c.find("300 ms の間、応答がありません"), std::string::npos) << notice->c;
    // No check failure reached the journal, so the heartbeat's notice came while the check was
    // still blocked on the silent socket.
    EXPECT_FALSE(journalHas("確認に失敗しました")) << journal();
}

}  // namespace
}  // namespace tolvar::monitor
