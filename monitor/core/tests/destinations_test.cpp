// Destinations: each native format posted to a receiver on loopback and read
// back by a strict JSON parser, checking what the service's documentation
// requires; templates; which kinds go where; a silent destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "monitor/core/destinations/destination_queue.h"
#include "monitor/core/tests/json_fields.h"
#include "platform/iso_time.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/webhook_receiver.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using settings::Destination;
using settings::DestinationFormat;
using settings::RouteKind;
using testing::jsonFields;
using testing::ReceivedPost;
using testing::WebhookReceiver;
using tolvar::testing::TempDir;
using tolvar::testing::waitFor;
using tolvar::testing::writeBytes;

// A fixed epoch second keeps dedup keys and timestamps predictable: the key is the id, a dash and
// 1800000000.
const auto kBegan = std::chrono::system_clock::from_time_t(1'800'000'000);

// A hang of the application's, someone on it, and its end.
WebhookAlert alertOf(AlertKind kind, std::string id = "TOLVARAPP0001", std::string application = "受注") {
    // A recovery returns the application to watching; every other follow-up leaves it hung.
    Alert followUp{kind, "報告", 90s, kind == AlertKind::Recovered ? WatchPhase::Watching : WatchPhase::Hung};
    // Only an acknowledgement names who acknowledged.
    if (kind == AlertKind::Acknowledged) followUp.by = "suzuki";
    WebhookAlert alert{NotificationKind::NoResponse, std::move(application), std::move(id), "web-01",
                       kBegan + 90s, "[トルバー] 応答しません <@here>", "受注システムが応答しません。", {"line"}};
    alert.machine = "alpha";
    alert.followUp = followUp;
    // since is the hang's start: PagerDuty's dedup key and Alertmanager's startsAt come from it.
    alert.since = kBegan;
    return alert;
}

// The name is the format's own name, and every kind is routed unless others are given.
Destination destination(DestinationFormat format, std::string url, std::uint32_t kinds = settings::kAllRouteKinds) {
    Destination made;
    made.format = format;
    made.name = settings::formatName(format);
    made.url = std::move(url);
    made.kinds = kinds;
    return made;
}

// Collects the kinds that give sets on a default Destination into its kinds mask.
std::uint32_t kindsOf(std::initializer_list<RouteKind> kinds) {
    Destination made;
    for (const RouteKind kind : kinds) made.give(kind);
    return made.kinds;
}

struct Journal {
    // Guards lines, because posts are sent while the test reads the journal.
    std::mutex mutex;
    std::vector<std::string> lines;
    DestinationQueue::Log log() {
        return [this](const std::string& text, bool) {
            std::lock_guard lock(mutex);
            lines.push_back(text);
        };
    }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }
};

struct Field {
    std::string path, expected;  // "str" alone: of that type, any value
};

// jsonFields returns one "type:value" text per path, such as "str:...", "int:5" or "list:[]", or a
// bare word such as "dict" or "missing". An expected text without a colon is compared with the
// type part only, so "str" accepts any string and "missing" matches "missing".
void expectFields(const ReceivedPost& post, const std::vector<Field>& fields) {
    std::vector<std::string> paths;
    for (const Field& field : fields) paths.push_back(field.path);
    const auto found = jsonFields(post.body, paths);
    // jsonFields gives fewer results when the body does not parse.
    ASSERT_EQ(found.size(), fields.size()) << "not JSON: " << post.body;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& expected = fields[i].expected;
        if (expected.find(':') == std::string::npos)
            EXPECT_EQ(found[i].substr(0, found[i].find(':')), expected) << fields[i].path << " in " << post.body;
        else
            EXPECT_EQ(found[i], expected) << fields[i].path << " in " << post.body;
    }
}

TEST(Destinations, EachFormatPostsWhatItsServiceRequiresForAHangAnAcknowledgementAndARecovery) {
    TempDir dir;
    // Each secret is written with a trailing newline, which its reader must leave out of the
    // value.
    const auto secret = [&](const std::string& name, const std::string& text) {
        writeBytes(dir.file(name), text + "\n");
        return dir.file(name);
    };
    WebhookReceiver pagerDuty, teams, discord, telegram, ntfy;
    // PagerDuty takes its routing key from a file, Teams and Discord their whole URL, Telegram its
    // bot token with the chat as target, and ntfy its token with the topic as target.
    Destination pd = destination(DestinationFormat::PagerDuty, pagerDuty.url("/v2/enqueue"));
    pd.secretFile = secret("pd", "R0UTINGKEY");
    Destination ms = destination(DestinationFormat::Teams, "");
    ms.secretFile = secret("teams", teams.url("/workflows/run?sig=SIGSECRET"));
    Destination dc = destination(DestinationFormat::Discord, "");
    dc.secretFile = secret("discord", discord.url("/api/webhooks/1/DISCORDSECRET"));
    Destination tg = destination(DestinationFormat::Telegram, telegram.url("/"));
    tg.secretFile = secret("telegram", "123:TGSECRET");
    tg.target = "-100123";
    Destination nt = destination(DestinationFormat::Ntfy, ntfy.url("/"));
    nt.secretFile = secret("ntfy", "tk_NTFYSECRET");
    nt.target = "alerts";

    Journal journal;
    DestinationQueue queue(journal.log());
    // The status URL becomes each service's link.
    queue.setStatusUrl("https://status.example/app/TOLVARAPP0001");
    for (const AlertKind kind : {AlertKind::NoResponse, AlertKind::Acknowledged, AlertKind::Recovered})
        queue.post({pd, ms, dc, tg, nt}, alertOf(kind), "無応答");
    for (WebhookReceiver* receiver : {&pagerDuty, &teams, &discord, &telegram, &ntfy})
        ASSERT_TRUE(waitFor([&] { return receiver->count() == 3; }, 60s)) << journal.all();

    const auto json = "content-type: application/json";
    {
        SCOPED_TRACE("PagerDuty Events API v2");
        const auto posts = pagerDuty.posts();
        for (const auto& post : posts) {
            EXPECT_EQ(post.requestLine, "POST /v2/enqueue HTTP/1.1");
            EXPECT_NE(post.headers.find(json), std::string::npos);
            // All three share one dedup key, the id and the hang's start in epoch seconds, so
            // PagerDuty treats them as one incident.
            expectFields(post, {{"routing_key", "str:R0UTINGKEY"}, {"dedup_key", "str:TOLVARAPP0001-1800000000"}});
        }
        expectFields(posts[0], {{"event_action", "str:trigger"},
                                {"payload.summary", "str:[トルバー] 応答しません <@here>"},
                                {"payload.source", "str:alpha"},
                                {"payload.severity", "str:critical"},
                                {"payload.timestamp", "str:" + isoTime(kBegan + 90s)},
                                {"payload.component", "str:受注"},
                                {"payload.custom_details", "dict"},
                                {"links.0.href", "str:https://status.example/app/TOLVARAPP0001"}});
        // Acknowledge and resolve events carry no payload.
        expectFields(posts[1], {{"event_action", "str:acknowledge"}, {"payload", "missing"}});
        expectFields(posts[2], {{"event_action", "str:resolve"}, {"payload", "missing"}});
    }
    {
        SCOPED_TRACE("Microsoft Teams workflow");
        const auto posts = teams.posts();
        for (const auto& post : posts) {
            EXPECT_EQ(post.requestLine, "POST /workflows/run?sig=SIGSECRET HTTP/1.1");
            expectFields(post, {{"type", "str:message"},
                                {"attachments.0.contentType", "str:application/vnd.microsoft.card.adaptive"},
                                {"attachments.0.content.type", "str:AdaptiveCard"},
                                {"attachments.0.content.version", "str:1.4"},
                                {"attachments.0.content.body.0.type", "str:TextBlock"},
                                {"attachments.0.content.body.0.text", "str:[トルバー] 応答しません <@here>"},
                                {"attachments.0.content.body.2.type", "str:FactSet"},
                                {"attachments.0.content.body.2.facts.1.value", "str:TOLVARAPP0001"},
                                {"attachments.0.content.actions.0.url", "str:https://status.example/app/TOLVARAPP0001"}});
        }
        // The hang is marked Attention and the recovery Good; the acknowledgement's colour is not
        // checked.
        expectFields(posts[0], {{"attachments.0.content.body.0.color", "str:Attention"}});
        expectFields(posts[2], {{"attachments.0.content.body.0.color", "str:Good"}});
    }
    {
        SCOPED_TRACE("Discord");
        for (const auto& post : discord.posts()) {
            EXPECT_EQ(post.requestLine, "POST /api/webhooks/1/DISCORDSECRET HTTP/1.1");
            EXPECT_NE(post.headers.find(json), std::string::npos);
            // An empty parse list lets no mention in the content ping anyone.
            expectFields(post, {{"content", "str"}, {"allowed_mentions.parse", "list:[]"}});
            EXPECT_NE(testing::jsonField(post.body, "content").find("TOLVARAPP0001"), std::string::npos);
            EXPECT_TRUE(testing::jsonField(post.body, "content").ends_with("\n<https://status.example/app/TOLVARAPP0001>"))
                << post.body;
        }
    }
    {
        SCOPED_TRACE("Telegram sendMessage");
        for (const auto& post : telegram.posts()) {
            // The bot token goes into the path, after "bot".
            EXPECT_EQ(post.requestLine, "POST /bot123:TGSECRET/sendMessage HTTP/1.1");
            // A numeric target is sent as an integer chat_id.
            expectFields(post, {{"chat_id", "int:-100123"}, {"text", "str"}});
            EXPECT_TRUE(testing::jsonField(post.body, "text").ends_with("\nhttps://status.example/app/TOLVARAPP0001"))
                << post.body;
        }
    }
    {
        SCOPED_TRACE("ntfy");
        const auto posts = ntfy.posts();
        for (const auto& post : posts) {
            EXPECT_EQ(post.requestLine, "POST / HTTP/1.1");
            // The receiver gives headers in lower case, values included.
            EXPECT_NE(post.headers.find("authorization: bearer tk_ntfysecret"), std::string::npos) << post.headers;
            expectFields(post, {{"topic", "str:alerts"},
                                {"title", "str:[トルバー] 応答しません <@here>"},
                                {"message", "str"},
                                {"click", "str:https://status.example/app/TOLVARAPP0001"}});
        }
        // A hang goes out at priority 5 with its own tag; the other two go out at 3.
        expectFields(posts[0], {{"priority", "int:5"}, {"tags.0", "str:rotating_light"}});
        expectFields(posts[1], {{"priority", "int:3"}, {"tags.0", "str:eyes"}});
        expectFields(posts[2], {{"priority", "int:3"}, {"tags.0", "str:white_check_mark"}});
    }
    const std::string journaled = journal.all();
    // The journal must hold no secret, whether taken from a file or from a URL.
    for (const char* secretText : {"R0UTINGKEY", "SIGSECRET", "DISCORDSECRET", "TGSECRET", "NTFYSECRET"})
        EXPECT_EQ(journaled.find(secretText), std::string::npos) << secretText << " in the journal:\n" << journaled;
}

TEST(Destinations, ALongMessageGivesWayToTheStatusPagesLinkWithinTheServicesLimit) {
    WebhookAlert alert = alertOf(AlertKind::NoResponse);
    // Adds 6000 characters to the body, far past either service's limit.
    for (int n = 0; n < 3000; ++n) alert.body += "応答";
    // The last field is false, so this is not a test alert.
    const DestinationAlert linked{alert, "k", kBegan, "https://status.example/#app-TOLVARAPP0001", false};
    const auto characters = [](const std::string& text) {
        // Counts UTF-8 code points: every byte that is not a continuation byte (10xxxxxx) starts a
        // character.
        return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    Destination telegram = destination(DestinationFormat::Telegram, "http://127.0.0.1:1");
    telegram.target = "@ops";
    const struct {
        Destination destination;
        std::string field, end;
        long limit;
    } cases[] = {
        {destination(DestinationFormat::Discord, "http://127.0.0.1:1/hook"), "content",
         "\n<https://status.example/#app-TOLVARAPP0001>", 2000},
        {telegram, "text", "\nhttps://status.example/#app-TOLVARAPP0001", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Builds the request without sending it; the token is passed in directly.
        const auto request = destinationRequest(c.destination, linked, "token");
        ASSERT_TRUE(request);
        const std::string text = testing::jsonField(request->body, c.field).substr(4);  // past "str:"
        EXPECT_TRUE(text.ends_with(c.end)) << text.substr(text.size() - 80);
        EXPECT_LE(characters(text), c.limit);
        // The body is shortened, not dropped, so the text ends within 100 characters of the limit.
        EXPECT_GT(characters(text), c.limit - 100) << "the message fills the rest";
    }
}

TEST(Destinations, AHangStaysFiringInAnAlertmanagerUntilItsRecoveryEndsIt) {
    WebhookReceiver alertmanager;
    Journal journal;
    // With 50 ms as the last argument, the firing alert is posted again and again while the hang
    // lasts.
    DestinationQueue queue(journal.log(), {}, DestinationQueue::kTimeout, steadyQueueClock(), 50ms);
    // It takes only hangs; the end of one it holds firing reaches it all the same.
    const Destination am =
        destination(DestinationFormat::Alertmanager, alertmanager.url("/"), kindsOf({RouteKind::NoResponse}));
    queue.post({am}, alertOf(AlertKind::NoResponse), "無応答");
    // Alertmanager drops an alert it stops hearing about, so it is sent again while firing.
    ASSERT_TRUE(waitFor([&] { return alertmanager.count() >= 3; }, 60s)) << "sent again while the hang lasts";
    for (const auto& post : alertmanager.posts()) {
        EXPECT_EQ(post.requestLine, "POST /api/v2/alerts HTTP/1.1");
        // A firing alert carries no endsAt; its startsAt is the hang's start.
        expectFields(post, {{"0.labels.alertname", "str:TolvarNoResponse"},
                            {"0.labels.notify_id", "str:TOLVARAPP0001"},
                            {"0.labels.machine", "str:alpha"},
                            {"0.labels.application", "str:受注"},
                            {"0.labels.severity", "str:critical"},
                            {"0.startsAt", "str:" + isoTime(kBegan)},
                            {"0.endsAt", "missing"}});
    }
    // A recovery is not among the kinds this destination takes, yet it goes out because the alert
    // is firing there.
    queue.post({am}, alertOf(AlertKind::Recovered), "回復");
    const auto lastEnds = [&] { return testing::jsonField(alertmanager.posts().back().body, "0.endsAt") != "missing"; };
    ASSERT_TRUE(waitFor([&] { return queue.firing() == 0 && queue.pending() == 0 && lastEnds(); }, 60s));
    queue.stop();
    EXPECT_EQ(queue.firing(), 0u);
    // endsAt is the recovery's time and startsAt still the hang's start.
    expectFields(alertmanager.posts().back(),
                 {{"0.endsAt", "str:" + isoTime(kBegan + 90s)}, {"0.startsAt", "str:" + isoTime(kBegan)}});
}

TEST(Destinations, AnAlertmanagerTakenOffTheListDuringAHangIsToldOfItsEnd) {
    WebhookReceiver alertmanager;
    Journal journal;
    DestinationQueue queue(journal.log());
    // firing counts the alert as soon as post returns.
    queue.post({destination(DestinationFormat::Alertmanager, alertmanager.url("/"))}, alertOf(AlertKind::NoResponse), "無応答");
    ASSERT_EQ(queue.firing(), 1u);
    // An empty list still sends the end to the Alertmanager that holds the alert firing.
    queue.post({}, alertOf(AlertKind::Recovered), "回復");
    // The alert stops firing at once, so nothing goes on resending it.
    EXPECT_EQ(queue.firing(), 0u) << "no resends for ever";
    // Two posts in all: the firing one and its end.
    ASSERT_TRUE(waitFor([&] { return queue.pending() == 0 && alertmanager.count() == 2; }, 60s)) << journal.all();
    expectFields(alertmanager.posts().back(), {{"0.endsAt", "str:" + isoTime(kBegan + 90s)}});
}

// The engine stopped during a hang and started again: its start is counted
// anew, a second off, yet PagerDuty hears of one problem and Alertmanager
// holds the alert firing without a new call to anyone.
TEST(Destinations, AHangResumedAfterARestartKeepsFiringAndKeepsItsProblem) {
    TempDir dir;
    writeBytes(dir.file("pd"), "R0UTINGKEY\n");
    WebhookReceiver alertmanager, pagerDuty, chat;
    const Destination am = destination(DestinationFormat::Alertmanager, alertmanager.url("/"));
    Destination pd = destination(DestinationFormat::PagerDuty, pagerDuty.url("/v2/enqueue"));
    pd.secretFile = dir.file("pd");
    const Destination dc = destination(DestinationFormat::Discord, chat.url("/hook"));
    const std::vector<Destination> all{am, pd, dc};
    const auto dedupKeys = [&] {
        std::vector<std::string> keys;
        for (const auto& post : pagerDuty.posts()) keys.push_back(testing::jsonField(post.body, "dedup_key"));
        return keys;
    };
    Journal journal;
    {
        // This queue is dropped at the end of the block, as the engine's stop drops it.
        // keepProblemsIn keeps each open problem in a file in the folder.
        DestinationQueue before(journal.log());
        before.keepProblemsIn(dir.path());
        before.post(all, alertOf(AlertKind::NoResponse), "無応答");
        ASSERT_TRUE(waitFor([&] { return before.pending() == 0 && chat.count() == 1; }, 60s)) << journal.all();
    }
    ASSERT_EQ(dedupKeys(), std::vector<std::string>{"str:TOLVARAPP0001-1800000000"});

    // A new queue over the same folder, with quick resends.
    DestinationQueue after(journal.log(), {}, DestinationQueue::kTimeout, steadyQueueClock(), 50ms);
    after.keepProblemsIn(dir.path());
    WebhookAlert resumed = alertOf(AlertKind::NoResponse);
    resumed.since = kBegan + 1s;
    // resume marks the hang as firing again and resends only to Alertmanager; PagerDuty and the
    // chat hear nothing new.
    after.resume(all, resumed);
    EXPECT_EQ(after.firing(), 1u);
    ASSERT_TRUE(waitFor([&] { return alertmanager.count() >= 3; }, 60s)) << "firing again, and resent";
    // startsAt is the stored start, not the resumed one a second later.
    expectFields(alertmanager.posts().back(), {{"0.startsAt", "str:" + isoTime(kBegan)}, {"0.endsAt", "missing"}});
    EXPECT_EQ(pagerDuty.count(), 1u) << "no second trigger";
    EXPECT_EQ(chat.count(), 1u) << "nobody called again";

    WebhookAlert repeat = alertOf(AlertKind::Repeat), recovered = alertOf(AlertKind::Recovered);
    repeat.since = recovered.since = kBegan + 1s;
    // Both reuse the stored problem's key, so PagerDuty ends up with three posts under one key.
    after.post(all, repeat, "繰り返し");
    after.post(all, recovered, "回復");
    ASSERT_TRUE(waitFor([&] { return after.pending() == 0 && pagerDuty.count() == 3 && after.firing() == 0; }, 60s))
        << journal.all();
    EXPECT_EQ(dedupKeys(), std::vector<std::string>(3, "str:TOLVARAPP0001-1800000000"));
    EXPECT_EQ(testing::jsonField(pagerDuty.posts().back().body, "event_action"), "str:resolve");
    // The recovery deletes the problem file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("TOLVARAPP0001.problem"))) << "the problem ended";

    // A hang long after a problem whose end never came (the machine stopped) is a problem of its own.
    writeBytes(dir.file("TOLVARAPP0001.problem"), "TOLVARAPP0001-1800000000\n1800000000\n");
    WebhookAlert later = alertOf(AlertKind::NoResponse);
    later.since = kBegan + 24h;
    after.post({pd}, later, "無応答");
    ASSERT_TRUE(waitFor([&] { return after.pending() == 0 && pagerDuty.count() == 4; }, 60s)) << journal.all();
    // A new key from the new start: 1800000000 + 86400 gives 1800086400.
    EXPECT_EQ(dedupKeys().back(), "str:TOLVARAPP0001-" + std::to_string(1'800'000'000 + 24 * 3600));
}

TEST(Destinations, EachApplicationsKindsGoWhereItSentThem) {
    WebhookReceiver first, second;
    const auto to = [](WebhookReceiver& receiver, std::initializer_list<RouteKind> kinds) {
        Destination made = destination(DestinationFormat::Template, receiver.url("/"), kindsOf(kinds));
        made.contentType = "text/plain";
        // A template destination renders its body from these placeholders.
        made.bodyTemplate = "{{id}} {{kind}}";
        return made;
    };
    // The first application sends hangs and recoveries to first and acknowledgements to second.
    // The second sends hangs to second and recoveries to first, which makes 3 posts for first and
    // 2 for second.
    const std::vector<Destination> one{to(first, {RouteKind::NoResponse, RouteKind::Recovered}),
                                       to(second, {RouteKind::Acknowledged})};
    const std::vector<Destination> two{to(second, {RouteKind::NoResponse}), to(first, {RouteKind::Recovered})};
    Journal journal;
    DestinationQueue queue(journal.log());
    for (const AlertKind kind : {AlertKind::NoResponse, AlertKind::Acknowledged, AlertKind::Recovered}) {
        queue.post(one, alertOf(kind, "TOLVARAPP0001"), "x");
        queue.post(two, alertOf(kind, "TOLVARAPP0002"), "x");
    }
    ASSERT_TRUE(waitFor([&] { return first.count() == 3 && second.count() == 2 && queue.pending() == 0; }, 60s));
    const auto bodies = [](const WebhookReceiver& receiver) {
        std::multiset<std::string> got;
        for (const auto& post : receiver.posts()) got.insert(post.body);
        return got;
    };
    EXPECT_EQ(bodies(first), (std::multiset<std::string>{"TOLVARAPP0001 no_response", "TOLVARAPP0001 recovered",
                                                          "TOLVARAPP0002 recovered"}));
    EXPECT_EQ(bodies(second), (std::multiset<std::string>{"TOLVARAPP0001 acknowledged", "TOLVARAPP0002 no_response"}));
}

TEST(Destinations, ASilentDestinationDelaysNoOther) {
    // Silent mode accepts the connection and never answers.
    WebhookReceiver silent({}, WebhookReceiver::Mode::Silent), answering;
    Journal journal;
    DestinationQueue queue(journal.log());
    Destination quiet = destination(DestinationFormat::Discord, silent.url("/a"));
    Destination heard = destination(DestinationFormat::Discord, answering.url("/b"));
    quiet.name = "quiet";
    heard.name = "heard";
    for (const AlertKind kind : {AlertKind::NoResponse, AlertKind::Acknowledged, AlertKind::Recovered})
        queue.post({quiet, heard}, alertOf(kind), "x");
    EXPECT_TRUE(waitFor([&] { return answering.count() == 3; }, 60s)) << journal.all();
    // The silent destination was tried at least once while the other got all three.
    EXPECT_GE(silent.count(), 1u);
    queue.stop();
}

TEST(Destinations, ATestAlertReportsEachDestinationsAnswer) {
    // This receiver answers 403.
    WebhookReceiver accepting, refusing({403});
    // The true flag marks a test alert, which needs no status link.
    DestinationAlert alert{alertOf(AlertKind::NoResponse), "test", kBegan, "", true};
    Destination missingSecret = destination(DestinationFormat::PagerDuty, accepting.url("/v2/enqueue"));
    missingSecret.secretFile = "/nonexistent/tolvar-secret";
    // sendTestAlert sends at once, bounded by 30 s, and gives one answer per destination in the
    // order given.
    const auto answers = sendTestAlert({destination(DestinationFormat::Discord, accepting.url("/ok")),
                                        destination(DestinationFormat::Discord, refusing.url("/no")), missingSecret},
                                       alert, 30s);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0].answer.ok()) << answers[0].answer.describe();
    EXPECT_EQ(answers[1].answer.describe(), "HTTP 403");
    // A secret file that cannot be read is named in the error, and nothing is sent.
    EXPECT_NE(answers[2].answer.error.find("/nonexistent/tolvar-secret"), std::string::npos) << answers[2].answer.error;
    ASSERT_EQ(accepting.count(), 1u);
    // The content must begin with the test marker.
    EXPECT_EQ(testing::jsonField(accepting.posts()[0].body, "content").rfind("str:[TEST] ", 0), 0u)
        << "a test alert says it is one";
}

TEST(AlertTemplate, EveryNamedFieldRendersAsWrittenAndEverythingElseStays) {
    DestinationAlert alert{alertOf(AlertKind::Acknowledged), "key", kBegan, "https://status.example/", false};
    alert.alert.body = "line \"one\"\nline two";
    const TemplateValues values = templateValues(alert);
    // One JSON member per template field, each rendered from its placeholder, and a last member
    // holding an unknown name, a spaced name and an unclosed one.
    std::string every = "{";
    for (const char* field : kTemplateFields) every += std::string("\"") + field + "\":\"{{" + field + "}}\",";
    every += "\"left\":\"{{unknown}} {{ id }} {{id\"}";
    const std::string json = renderTemplate(every, values, TemplateEscape::Json);
    std::vector<std::string> paths(std::begin(kTemplateFields), std::end(kTemplateFields));
    paths.push_back("left");
    const auto fields = jsonFields(json, paths);
    ASSERT_EQ(fields.size(), paths.size()) << json;
    for (std::size_t i = 0; i + 1 < paths.size(); ++i)
        EXPECT_EQ(fields[i], "str:" + *values.find(paths[i])) << paths[i];
    // An unknown name and an unclosed placeholder stay as written; spaces around a name are
    // ignored.
    EXPECT_EQ(fields.back(), "str:{{unknown}} TOLVARAPP0001 {{id");
    EXPECT_EQ(*values.find("kind"), "acknowledged");
    EXPECT_EQ(*values.find("by"), "suzuki");
    EXPECT_EQ(*values.find("since"), isoTime(kBegan));

    const struct {
        const char* text;
        TemplateEscape escape;
        const char* rendered;
    } cases[] = {
        {"{{body}}", TemplateEscape::None, "line \"one\"\nline two"},
        {"{{body}}", TemplateEscape::Json, "line \\\"one\\\"\\nline two"},
        {"{{{id}}}", TemplateEscape::None, "{TOLVARAPP0001}"},
        {"}}{{", TemplateEscape::None, "}}{{"},
        {"{{id}}{{id}}", TemplateEscape::None, "TOLVARAPP0001TOLVARAPP0001"},
        {"", TemplateEscape::Json, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(renderTemplate(c.text, values, c.escape), c.rendered) << c.text;
    // An empty content type counts as JSON. The check ignores case and parameters and accepts a
    // "+json" suffix.
    EXPECT_TRUE(isJsonContentType(""));
    EXPECT_TRUE(isJsonContentType("Application/JSON; charset=utf-8"));
    EXPECT_TRUE(isJsonContentType("application/vnd.api+json"));
    EXPECT_FALSE(isJsonContentType("text/plain"));
}

TEST(DestinationSettings, ReadBackAsWrittenAndUnknownFormatsAreSkipped) {
    auto application = tolvar::xml::TarnXmlElement::Create();
    application->TagName = "Application";
    Destination full = destination(DestinationFormat::Ntfy, "https://ntfy.example",
                                   kindsOf({RouteKind::NoResponse, RouteKind::RestartDone}));
    full.target = "ops";
    full.secretFile = "/etc/tolvar/ntfy.token";
    // Characters that XML must escape have to round-trip unchanged.
    full.bodyTemplate = "<{{id}}> & \"x\"";
    full.contentType = "text/plain";
    // The second destination keeps every default.
    const std::vector<Destination> written{full, destination(DestinationFormat::Alertmanager, "http://am:9093")};
    settings::WriteDestinations(application, written);
    EXPECT_EQ(settings::ReadDestinations(application), written);
    // An unknown format on the first stored destination makes ReadDestinations skip it, leaving
    // one.
    application->GetChildren("Destinations")->children().front()->SetAttribute("Format", "carrier-pigeon");
    EXPECT_EQ(settings::ReadDestinations(application).size(), 1u);
    // Writing an empty list removes the Destinations child altogether.
    settings::WriteDestinations(application, {});
    EXPECT_FALSE(application->GetChildren("Destinations"));
    // Names are trimmed of spaces, and an unknown name is ignored.
    EXPECT_EQ(settings::parseKindsText(" recovered ,nonsense,summary"), kindsOf({RouteKind::Recovered, RouteKind::Summary}));
}

}  // namespace
}  // namespace tolvar::monitor
