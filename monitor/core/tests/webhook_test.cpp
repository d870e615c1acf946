// Webhooks: the JSON read back by Python's parser, and posts to a receiver
// on loopback that answers as told.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>

#include "tests/support/webhook_receiver.h"
#include "monitor/core/webhook.h"
#include "platform/iso_time.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using testing::WebhookReceiver;
using tolvar::testing::readBytes;
using tolvar::testing::waitFor;

// Parses the file strictly and writes each member's value to a file of its
// name (the journal's lines joined by LF, numbers and booleans as JSON
// writes them), so the test compares bytes.
constexpr const char* kParse = R"(
import json, os, sys
doc = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))
for name, value in doc.items():
    text = '\n'.join(value) if isinstance(value, list) else value if isinstance(value, str) else json.dumps(value)
    open(os.path.join(sys.argv[2], name), 'wb').write(text.encode('utf-8'))
)";

class ParsedJson {
public:
    explicit ParsedJson(const std::string& json) {
        tolvar::testing::writeBytes(dir.file("alert.json"), json);
        std::filesystem::create_directory(dir.path() / "members");
        result = runProcess({"python3", "-c", kParse, dir.file("alert.json"), dir.file("members")}, 10s);
    }
    bool parsed() const { return result.exitStatus == 0; }
    std::string operator[](const std::string& name) const { return readBytes(dir.file("members/" + name)); }

    tolvar::testing::TempDir dir;
    ProcessResult result;
};

TEST(WebhookJson, EveryTextParsesBackAsItWasSent) {
    struct Case {
        const char* what;
        std::string subject, body, line;
        std::string bodyRead;  // what the parser gives for body
    };
    const Case cases[] = {
        {"Japanese", "[受注] 応答なし", "受注システムが応答しません。", "2026/12/13 10:00:00\tTOLVARAPP0001\t1\tﾄﾙﾊﾞｰを検出しました", ""},
        {"quotes and backslashes", "\"x\" \\ 'y'", "C:\\tmp\\\"a\"", "{\"json\": [1]}", ""},
        {"control characters", std::string("bell\a nul") + '\0' + "end\x7f", "tab\there\x1b[0m", "\b\f\x01", ""},
        {"line ends", "one\r\ntwo", "a\r\nb\nc\rd", "line", ""},
        {"bytes that are not UTF-8", "bad \xff\xfe", "cut \xe5\x8f", "over\xc0\xaf long \xed\xa0\x80", "cut \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WebhookAlert alert{NotificationKind::NoResponse, "受注 \"本番\"", "TOLVARAPP0001", "web-01",
                                 std::chrono::system_clock::now(), c.subject, c.body, {"first", c.line}};
        const ParsedJson json(webhookJson(alert));
        ASSERT_TRUE(json.parsed()) << json.result.output << webhookJson(alert);
        EXPECT_EQ(json["kind"], "no_response");
        EXPECT_EQ(json["application"], "受注 \"本番\"");
        EXPECT_EQ(json["id"], "TOLVARAPP0001");
        EXPECT_EQ(json["host"], "web-01");
        EXPECT_TRUE(std::regex_match(json["time"], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << json["time"];
        if (c.bodyRead.empty()) {
            EXPECT_EQ(json["subject"], c.subject);
            EXPECT_EQ(json["body"], c.body);
            EXPECT_EQ(json["journal"], "first\n" + c.line);
        } else {
            EXPECT_EQ(json["body"], c.bodyRead) << "a bad byte becomes U+FFFD";
        }
        const std::string text = json["text"];
        EXPECT_EQ(text.find('\r'), std::string::npos) << "lines end in LF for the chat clients";
        EXPECT_EQ(text.rfind(json["subject"].substr(0, json["subject"].find('\r')), 0), 0u) << text;
        for (const char* part : {"TOLVARAPP0001", "web-01", "first", "--- ログ (最新 2 行) ---"})
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
}

TEST(WebhookJson, TheAlertTakesTheKindsTextsTheReportAndAsManyLinesAsItsLogSettingAsks) {
    ApplicationSettings app;
    app.name = "受注";
    app.id = 7;
    app.notification(NotificationKind::Periodic) = {"", true, "2", "[受注] 定時", "定時の報告です。\r\n", 60};
    const auto alert = composeWebhookAlert(app, callWords(app, NotificationKind::Periodic, "状態: 監視中", "web-01"),
                                           std::nullopt, {"a", "b", "c"}, "web-01", "web-01", {});
    EXPECT_EQ(alert.subject, "[受注] 定時: 受注 (web-01)");
    EXPECT_EQ(alert.body, "定時の報告です。\n\n状態: 監視中");
    EXPECT_EQ(alert.journal, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(alert.application, "受注");
    EXPECT_EQ(alert.id, "TOLVARAPP0007");
    EXPECT_TRUE(composeWebhookAlert(app, alertWords(app, Alert{}, "h", {}), Alert{}, {"a"}, "h", "h", {}).journal.empty())
        << "a kind without log lines";
}

// Every kind in its own words, stating the facts, alike in the webhook's
// text and members: what the people on call act on.
TEST(AlertWords, EachKindSaysWhatItIsAndStatesTheFacts) {
    ApplicationSettings app;
    app.name = "受注";
    app.id = 1;
    app.batchPath = "/opt/fix";
    app.notifications[0] = {"", false, "", "[トルバー] アプリケーションが応答しません", "監視しているアプリケーションが応答しません。", 1};
    app.notifications[1] = {"", false, "", "[トルバー] アプリケーションを再起動しました",
                            "応答しなかったアプリケーションを再起動しました。", 1};
    const auto at = std::chrono::system_clock::from_time_t(1'800'000'000);
    const auto ago = [&](int seconds) { return journalTime(at - std::chrono::seconds(seconds)); };
    const auto alert = [](AlertKind kind, std::optional<int> lasted, WatchPhase phase, std::string by = {},
                          std::string reason = {}) {
        Alert made{kind, "報告", lasted ? std::optional(std::chrono::seconds(*lasted)) : std::nullopt, phase};
        made.restartDelay = std::chrono::milliseconds(30000);
        made.by = std::move(by);
        made.reason = std::move(reason);
        made.count = 2;
        return made;
    };
    const std::string ack = "tolvar-notify ack TOLVARAPP0001";
    const std::string silence = "tolvar-notify silence TOLVARAPP0001";
    const struct {
        Alert alert;
        const char* subject;
        const char* kind;  // coarse, as receivers filter
        std::vector<std::string> says, neverSays;
        std::vector<std::pair<std::string, std::string>> members;
    } cases[] = {
        {alert(AlertKind::NoResponse, 0, WatchPhase::RestartPending),
         "[トルバー] アプリケーションが応答しません: 受注 (alpha)", "no_response",
         {"発生: " + ago(0) + "\n", "状態: 再起動待ち", "再起動: 30 秒後に実行します", "BatchPath: /opt/fix を起動しました",
          ack, silence},
         {"確認済み:"},
         {{"since", isoTime(at)}}},
        {alert(AlertKind::Repeat, 600, WatchPhase::Hung), "[トルバー] アプリケーションが応答しないままです: 受注 (alpha)",
         "no_response",
         {"発生: " + ago(600) + " (10 分 0 秒前から応答しません)", "再起動: しません", "確認済みにしてください", ack, silence},
         {"BatchPath"},
         {{"repeat", "2"}, {"alert", "repeat"}, {"since", isoTime(at - std::chrono::seconds(600))}}},
        {alert(AlertKind::RestartDone, 30, WatchPhase::Restarted), "[トルバー] 再起動コマンドを実行しました: 受注 (alpha)",
         "restart_done", {"再起動: 実行しました", ack, silence}, {}, {{"alert", "restart_done"}}},
        {alert(AlertKind::Recovered, 90, WatchPhase::Watching, "佐藤"),
         "[トルバー] アプリケーションの応答が戻りました: 受注 (alpha)", "recovered",
         {"停止時間: 1 分 30 秒 (" + ago(90) + " から)", "再起動: していません", "確認済み: 佐藤"},
         {"再起動しました", "tolvar-notify", "状態:"},
         {{"restarted", "false"}, {"down_seconds", "90"}, {"acknowledged_by", "佐藤"}}},
        {alert(AlertKind::RecoveredAfterRestart, 90, WatchPhase::Watching),
         "[トルバー] アプリケーションを再起動しました: 受注 (alpha)", "recovered",
         {"応答しなかったアプリケーションを再起動しました。", "停止時間: 1 分 30 秒", "再起動: 実行しました"}, {"tolvar-notify"},
         {{"restarted", "true"}, {"alert", "recovered_after_restart"}}},
        {alert(AlertKind::Summary, 40, WatchPhase::Hung), "[トルバー] 通知を控えた間の無応答のまとめ: 受注 (alpha)", "summary",
         {"状態: ﾄﾙﾊﾞｰ", ack}, {"応答しません。"}, {{"hangs", "2"}}},
        {alert(AlertKind::Summary, std::nullopt, WatchPhase::Watching),
         "[トルバー] 通知を控えた間の無応答のまとめ: 受注 (alpha)", "summary", {"状態: 監視中"}, {"tolvar-notify", "発生"},
         {{"since", "none"}}},
        {alert(AlertKind::Acknowledged, 120, WatchPhase::Hung, "佐藤"), "[トルバー] 無応答の確認を受けました: 受注 (alpha)",
         "acknowledged", {"確認済み: 佐藤", "発生: " + ago(120), silence}, {ack, "応答しません。"},
         {{"acknowledged_by", "佐藤"}}},
        {alert(AlertKind::SilenceEnded, 300, WatchPhase::Hung, "ops", "deploy"),
         "[トルバー] 保守の終了後もアプリケーションが応答しません: 受注 (alpha)", "no_response",
         {"発生: " + ago(300) + " (保守中、5 分 0 秒前から応答しません)", "保守: ops (deploy) の保守は終わりました",
          "BatchPath: /opt/fix を起動しました", ack, silence},
         {"確認済み:"},
         {{"silenced_by", "ops"}, {"silence_reason", "deploy"}, {"alert", "silence_ended"}}},
        {alert(AlertKind::FailureReported, 0, WatchPhase::Hung), "[トルバー] アプリケーションが失敗を報告しました: 受注 (alpha)",
         "no_response", {"自ら失敗を報告しました", "報告", "再起動: しません", ack}, {}, {{"alert", "failure_reported"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(settings::alertCaption(c.alert.kind));
        const AlertWords words = alertWords(app, c.alert, "alpha", at);
        EXPECT_EQ(words.subject, c.subject);
        for (const std::string& part : c.says) EXPECT_NE(words.body.find(part), std::string::npos) << part << " in\n" << words.body;
        for (const std::string& part : c.neverSays) EXPECT_EQ(words.body.find(part), std::string::npos) << part << " in\n" << words.body;
        EXPECT_FALSE(words.body.starts_with("応答しません")) << words.body;

        const ParsedJson json(webhookJson(composeWebhookAlert(app, words, c.alert, {}, "web-01", "alpha", at)));
        ASSERT_TRUE(json.parsed()) << json.result.output;
        EXPECT_EQ(json["kind"], c.kind);
        EXPECT_EQ(json["subject"], words.subject);
        EXPECT_EQ(json["body"], words.body);
        EXPECT_EQ(json["machine"], "alpha");
        const std::string text = json["text"];
        EXPECT_TRUE(text.starts_with(words.subject + "\n\n" + words.body)) << "the text is the kind's own: " << text;
        EXPECT_NE(text.find("ﾏｼﾝ: alpha"), std::string::npos) << text;
        for (const auto& [name, value] : c.members) {
            if (value == "none") EXPECT_FALSE(std::filesystem::exists(json.dir.file("members/" + name))) << name;
            else EXPECT_EQ(json[name], value) << name;
        }
    }
}

// However far into a second the hang began and the alert came, the alert
// dates the hang from the second the engine's state gives as its since.
TEST(AlertWords, AHangIsDatedFromTheSecondItBegan) {
    ApplicationSettings app;
    app.name = "受注";
    app.id = 1;
    const auto second = std::chrono::system_clock::from_time_t(1'800'000'000);
    const auto began = second + 700ms;
    const std::pair<AlertKind, std::chrono::milliseconds> cases[] = {
        {AlertKind::SilenceEnded, 57900ms}, {AlertKind::Repeat, 60000ms}, {AlertKind::Acknowledged, 400ms},
        {AlertKind::Recovered, 90500ms}, {AlertKind::RecoveredAfterRestart, 1200ms}};
    for (const auto& [kind, lasted] : cases) {
        SCOPED_TRACE(settings::alertCaption(kind));
        const Alert alert{kind, "報告", lasted, WatchPhase::Hung};
        const AlertWords words = alertWords(app, alert, "alpha", began + lasted);
        EXPECT_EQ(words.since, second) << lasted.count() << " ms";
        EXPECT_NE(words.body.find(journalTime(second)), std::string::npos) << words.body;
    }
}

TEST(AlertWords, TheSubjectKeepsItsStoredTextWhenTheSettingsSaySo) {
    ApplicationSettings app;
    app.name = "受注";
    app.id = 1;
    app.notifications[0] = {"", false, "", "[トルバー] 応答なし", "本文", 1};
    app.alertTexts.nameInSubject = false;
    EXPECT_EQ(alertWords(app, Alert{}, "alpha", {}).subject, "[トルバー] 応答なし");
    app.alertTexts.nameInSubject = true;
    app.name = "受注\r\nBcc: x@example.com";
    EXPECT_EQ(alertWords(app, Alert{}, "web\n01", {}).subject, "[トルバー] 応答なし: 受注  Bcc: x@example.com (web 01)")
        << "one line whatever the names hold";
}

// Text from a push client, an administrator's tool or the settings reaches
// the alert printable and on the lines it belongs to.
TEST(AlertWords, ControlCharactersFromAnySourceArePrintable) {
    ApplicationSettings app;
    app.name = "受注\x1b[2J";
    app.id = 1;
    Alert alert{AlertKind::SilenceEnded, "報告", std::chrono::seconds(5), WatchPhase::Hung};
    alert.by = "ops\x07";
    alert.reason = "deploy\x1b]0;x\x7f";
    const AlertWords words = alertWords(app, alert, "alpha\nBcc: x", {});
    WebhookAlert post = composeWebhookAlert(app, words, alert, {}, "web-01", "alpha\nBcc: x", {});
    const std::string text = ParsedJson(webhookJson(post))["text"];
    for (const std::string& all : {words.subject, words.body, text}) {
        EXPECT_EQ(all.find_first_of("\x1b\x07\x7f"), std::string::npos) << all;
        EXPECT_EQ(all.find("\nBcc"), std::string::npos) << all;
    }
}

// Slack reads <…> as links and mentions, & as the start of an entity: the
// text shows them as written, the other members carry them raw.
TEST(WebhookJson, TheTextIsEscapedForTheChatsTheRestIsNot) {
    const WebhookAlert alert{NotificationKind::NoResponse, "<!channel> A&B", "TOLVARAPP0001", "web-01",
                             std::chrono::system_clock::now(), "<http://evil.example|click>", "1 < 2 && 3 > 2", {}};
    const ParsedJson json(webhookJson(alert));
    ASSERT_TRUE(json.parsed()) << json.result.output;
    EXPECT_EQ(json["application"], "<!channel> A&B");
    EXPECT_EQ(json["subject"], "<http://evil.example|click>");
    const std::string text = json["text"];
    EXPECT_EQ(text.rfind("&lt;http://evil.example|click&gt;\n\n1 &lt; 2 &amp;&amp; 3 &gt; 2", 0), 0u) << text;
    EXPECT_NE(text.find("&lt;!channel&gt; A&amp;B"), std::string::npos) << text;
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
    EXPECT_EQ(chatEscaped("&amp;"), "&amp;amp;") << "what is already an entity stays readable as typed";
}

class WebhookPosts : public ::testing::Test {
protected:
    WebhookQueue::Log log() {
        return [this](const std::string& text, bool error) {
            std::lock_guard lock(mutex);
            lines.push_back((error ? "E " : "I ") + text);
        };
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    const std::string json = "{\"text\":\"応答なし\"}";
};

TEST_F(WebhookPosts, TheReceiverGetsTheJsonAndOneThatFailsTwiceGetsItAtTheThirdTry) {
    WebhookReceiver receiver({500, 500});
    WebhookQueue queue(log(), {4, 20ms});
    queue.post(receiver.url(), json, webhookTitle(NotificationKind::NoResponse, receiver.url()));
    ASSERT_TRUE(waitFor([&] { return queue.pending() == 0; }));

    const auto posts = receiver.posts();
    ASSERT_EQ(posts.size(), 3u);
    for (const auto& post : posts) {
        EXPECT_EQ(post.requestLine, "POST /hook?token=secret HTTP/1.1");
        EXPECT_NE(post.headers.find("content-type: application/json; charset=utf-8"), std::string::npos);
        EXPECT_EQ(post.body, json);
    }
    const std::string title = "無応答 → http://127.0.0.1:" + std::to_string(receiver.port()) + "/…";
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "E Webhook の送信に失敗しました。20 ms 後に再送します: " + title + " (HTTP 500)",
                            "E Webhook の送信に失敗しました。40 ms 後に再送します: " + title + " (HTTP 500)",
                            "I Webhook を送信しました: " + title}))
        << "the secret in the query stays out of the journal";
    EXPECT_EQ(queue.failures(), 0u) << "failed tries of a post that went are no failure";
}

TEST_F(WebhookPosts, AReceiverThatNeverSucceedsIsJournaledWithWhatWentWrong) {
    struct Case {
        const char* what;
        std::vector<int> statuses;
        WebhookReceiver::Mode mode;
        int attempts;
        const char* last;
    };
    const Case cases[] = {
        {"answers 404", {404, 404}, WebhookReceiver::Mode::Answer, 2, "(HTTP 404)"},
        {"never answers", {}, WebhookReceiver::Mode::Silent, 1, "(curl: Operation timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        WebhookReceiver receiver(c.statuses, c.mode);
        {
            WebhookQueue queue(log(), {c.attempts, 10ms}, 300ms);
            queue.post(receiver.url(), json, "t");
            ASSERT_TRUE(waitFor([&] { return queue.pending() == 0; }));
            EXPECT_EQ(queue.failures(), 1u) << "one post, however many tries";
        }
        const auto all = logged();
        ASSERT_EQ(all.size(), static_cast<std::size_t>(c.attempts));
        EXPECT_EQ(all.back().rfind("E Webhook を送信できませんでした: t " + std::string(c.last), 0), 0u) << all.back();
    }
}

TEST_F(WebhookPosts, StoppingEndsAPostUnderWayAtOnce) {
    WebhookReceiver receiver({}, WebhookReceiver::Mode::Silent);
    WebhookQueue queue(log(), {4, 10ms});
    queue.post(receiver.url(), json, "t");
    ASSERT_TRUE(waitFor([&] { return receiver.count() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    queue.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(logged(), (std::vector<std::string>{"E Webhook は送信されませんでした (停止): t"}));
}

// The journal names a URL without its user, password, path or query; a
// URL libcurl cannot parse, or of another scheme, is refused at once.
TEST_F(WebhookPosts, TheJournalNamesOnlySchemeHostAndPortAndAnUnparsableUrlIsNeverTried) {
    struct Case {
        std::string url;
        std::string title;  // after "無応答 → "
        bool refused;
    };
    const Case cases[] = {
        {"https://hooks.example.com/services/T0/B0/XXXX", "https://hooks.example.com/…", false},
        {"http://user:secret@example.com/hook", "http://example.com/…", false},
        {"http://user:p%2Fss@example.com:8080", "http://example.com:8080", false},
        {"http://[::1]:9000/x?token=secret", "http://[::1]:9000/…", false},
        {"http://example.com", "http://example.com", false},
        {"http://user:pa/ss@example.com/hook", "?", true},
        {"http://user:pa#ss@example.com/hook", "?", true},
        {"http://example.com:99999/hook", "?", true},
        {"http://exa mple.com/hook", "?", true},
        {"ftp://user:secret@example.com/hook", "ftp://example.com/…", true},
    };
    WebhookQueue queue(log(), {4, 10s});
    std::uint64_t refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string title = webhookTitle(NotificationKind::NoResponse, c.url);
        EXPECT_EQ(title, "無応答 → " + c.title);
        EXPECT_EQ(title.find("secret"), std::string::npos);
        EXPECT_EQ(title.find("pa"), std::string::npos);
        EXPECT_EQ(webhookUrlProblem(c.url).has_value(), c.refused);
        if (!c.refused) continue;
        queue.post(c.url, json, title);
        EXPECT_EQ(queue.failures(), ++refusals) << "refused at once";
        EXPECT_EQ(queue.pending(), 0u) << "never tried";
        const auto all = logged();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().rfind("E Webhook を送信できません (URL を解釈できません: ", 0), 0u) << all.back();
        EXPECT_TRUE(all.back().ends_with("): " + title)) << all.back();
    }
}

TEST_F(WebhookPosts, AReceiverThatNeverAnswersDelaysNoOtherReceiver) {
    WebhookReceiver silent({}, WebhookReceiver::Mode::Silent);
    WebhookReceiver healthy;
    WebhookQueue queue(log());  // a try of the silent receiver lasts the whole time-out, 10 s
    for (std::size_t alert = 1; alert <= 3; ++alert) {
        queue.post(silent.url(), json, "silent");
        queue.post(healthy.url(), json, "healthy");
        EXPECT_TRUE(waitFor([&] { return healthy.count() == alert; }, 1s)) << "alert " << alert;
    }
    ASSERT_TRUE(waitFor([&] { return healthy.count() == 3; }, WebhookQueue::kTimeout * 4));
    EXPECT_EQ(silent.count(), 1u) << "its later alerts wait behind the first";
    EXPECT_EQ(queue.pending(), 3u);
}

}  // namespace
}  // namespace tolvar::monitor
