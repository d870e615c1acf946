// Who may act through tolvar-web and what reaches the engine: API keys as
// the administrator makes and revokes them, the roles of users and keys, the
// actions' paths and bodies, and the messages sent with their authors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <tuple>
#include <string>
#include <variant>
#include <vector>

#include "monitor/web/action_desk.h"
#include "monitor/web/action_guard.h"
#include "monitor/web/status_page.h"
#include "monitor/web/action_request.h"
#include "monitor/web/api_keys.h"
#include "monitor/web/callers.h"
#include "monitor/web/key_command.h"
#include "monitor/web/maintenance_view.h"
#include "monitor/web/settings_desk.h"
#include "monitor/web/settings_request.h"
#include "platform/ansi_text.h"
#include "settings/application_file.h"
#include "tests/support/settings_xml.h"
#include "platform/iso_time.h"
#include "services/service_control.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace tolvar::web {
namespace {

// "right horse" and "other" at cost 4.
constexpr const char* kAliceHash = "$2b$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm";
constexpr const char* kBobHash = "$2b$04$8sI7XgGpXlno6Wm0GfhG..BQZzW7TJaDw0M1igSEliwHOHGir3pq6";
// base64 of alice:right horse and bob:other.
constexpr const char* kAliceBasic = "Basic YWxpY2U6cmlnaHQgaG9yc2U=";
// The Basic headers match the credentials that kAliceHash and kBobHash are checked against.
constexpr const char* kBobBasic = "Basic Ym9iOm90aGVy";

// minutes and text default to 0 and empty, which is what parseActionPath and withActionBody give
// when the body sets nothing, so cases compare equal.
ActionRequest request(ActionKind kind, std::int32_t applicationId, std::int32_t minutes = 0, std::string text = {}) {
    return {kind, applicationId, minutes, std::move(text)};
}

// Reads the file as raw bytes so that two reads can be compared exactly; a file that cannot be
// opened yields an empty string.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// makeApiKey returns the key once, as "tvk_" followed by 64 characters, 68 in all. The keys file
// keeps only a hash and gets mode 0600.
TEST(ApiKeysTest, AKeyIsShownOnceStoredHashedAndRefusedOnceRevoked) {
    testing::TempDir dir;
    const auto file = apiKeysFile(dir.path());
    EXPECT_TRUE(readApiKeys(file).empty());
    const std::string chat = makeApiKey(file, "chat-bot", Role::Operator);
    const std::string grafana = makeApiKey(file, "grafana", Role::Viewer);
    EXPECT_TRUE(chat.starts_with("tvk_"));
    EXPECT_EQ(chat.size(), 4u + 64u);
    EXPECT_NE(chat, grafana);
    // Only the part after the prefix is searched for, since the prefix alone would match any
    // stored text.
    EXPECT_EQ(slurp(file).find(chat.substr(4)), std::string::npos) << "the key itself is never stored";
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Masking with 0777 compares the permission bits alone, ignoring the file-type bits of
    // st_mode.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const auto keys = readApiKeys(file);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keyOf(keys, chat)->name, "chat-bot");
    EXPECT_EQ(keyOf(keys, chat)->role, Role::Operator);
    EXPECT_EQ(keyOf(keys, grafana)->role, Role::Viewer);
    // The refused keys are an empty one, one a character short, one a character long, and a right
    // key without its prefix.
    for (const std::string& wrong : {std::string(), chat.substr(0, 67), chat + "0", grafana.substr(4)})
        EXPECT_FALSE(keyOf(keys, wrong)) << wrong;

    // A name already in use is refused even with another role. Names that are empty or hold a
    // space, tab or slash are refused too.
    EXPECT_THROW(makeApiKey(file, "chat-bot", Role::Viewer), std::invalid_argument);
    for (const char* bad : {"", "two words", "tab\there", "a/b"})
        EXPECT_THROW(makeApiKey(file, bad, Role::Viewer), std::invalid_argument) << bad;
    // Revoking answers true only while the name exists, so a second revoke of the same name
    // answers false.
    EXPECT_TRUE(revokeApiKey(file, "chat-bot"));
    EXPECT_FALSE(revokeApiKey(file, "chat-bot"));
    EXPECT_FALSE(keyOf(readApiKeys(file), chat));
    EXPECT_TRUE(keyOf(readApiKeys(file), grafana));
}

// A line is name, role and a 64-character hash, separated by tabs. Here the short hash, the
// unknown role "admin", the upper-case hash and the empty line are skipped, and a last line
// without a newline is still read.
TEST(ApiKeysTest, LinesThatAreNoKeysAreSkipped) {
    const std::string hash(64, 'a');
    const auto keys = parseApiKeys("ok\toperator\t" + hash + "\nshort\tread\tabc\nnorole\tadmin\t" + hash +
                                   "\nUPPER\tread\t" + std::string(64, 'A') + "\n\nlast\tread\t" + hash);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (ApiKey{"ok", Role::Operator, hash}));
    EXPECT_EQ(keys[1].name, "last");
}

// keyCommand exits 0 on success, 1 when the name is taken or absent, and 2 for an unknown role or
// subcommand.
TEST(ApiKeysTest, TheKeyCommandMakesListsAndRevokes) {
    testing::TempDir dir;
    const auto file = apiKeysFile(dir.path());
    std::ostringstream out, err;
    EXPECT_EQ(keyCommand(file, {"key", "add", "deploy", "operator"}, out, err), 0);
    // add prints the key followed by a newline, which is cut off here; out keeps growing over
    // later calls, but only this first output is read.
    const std::string key = out.str().substr(0, out.str().size() - 1);
    EXPECT_TRUE(keyOf(readApiKeys(file), key));
    EXPECT_EQ(keyCommand(file, {"key", "add", "deploy", "read"}, out, err), 1);
    EXPECT_EQ(keyCommand(file, {"key", "add", "x", "admin"}, out, err), 2);
    std::ostringstream list;
    EXPECT_EQ(keyCommand(file, {"key", "list"}, list, err), 0);
    // list prints each key's name and role, never the key.
    EXPECT_EQ(list.str(), "deploy\toperator\n");
    EXPECT_EQ(keyCommand(file, {"key", "revoke", "deploy"}, out, err), 0);
    EXPECT_EQ(keyCommand(file, {"key", "revoke", "deploy"}, out, err), 1);
    EXPECT_EQ(keyCommand(file, {"key", "drop"}, out, err), 2);
}

// The second argument of Callers lists the users who may act: alice becomes an operator and bob a
// viewer. Users are authored "web:" and keys "api:", and only keys set the last field of Caller.
TEST(CallersTest, UsersReadOperatorsActKeysCarryTheirRole) {
    testing::TempDir dir;
    const auto file = apiKeysFile(dir.path());
    const std::string operatorKey = makeApiKey(file, "chat", Role::Operator);
    const std::string readKey = makeApiKey(file, "grafana", Role::Viewer);
    const auto auth = std::make_shared<const BasicAuth>(
        std::vector<std::pair<std::string, std::string>>{{"alice", kAliceHash}, {"bob", kBobHash}});
    const Callers callers(auth, {"alice"}, file, {});

    EXPECT_EQ(callers.callerOf(std::nullopt), Caller{});
    EXPECT_EQ(callers.callerOf(kAliceBasic), (Caller{false, "alice", "web:alice", Role::Operator, false}));
    EXPECT_EQ(callers.callerOf(kBobBasic), (Caller{false, "bob", "web:bob", Role::Viewer, false}));
    EXPECT_EQ(callers.callerOf("Bearer " + operatorKey), (Caller{false, "chat", "api:chat", Role::Operator, true}));
    // The scheme matches in any case, and extra spaces around the key are tolerated.
    EXPECT_EQ(callers.callerOf("bearer  " + readKey + " "), (Caller{false, "grafana", "api:grafana", Role::Viewer, true}));
    // A wrong password, a key with an extra character, a Bearer without a key and an unknown
    // scheme all refuse the request rather than making an anonymous reader of it.
    for (const std::string& wrong : {std::string("Basic Ym9iOndyb25n"), "Bearer " + operatorKey + "x",
                                     std::string("Bearer "), std::string("Digest x")})
        EXPECT_TRUE(callers.callerOf(wrong).refused) << wrong;

    // Revoked: refused from the next request on, without a restart.
    ASSERT_TRUE(revokeApiKey(file, "chat"));
    // The same Callers object sees the revocation, so the keys file is consulted again for this
    // request.
    EXPECT_TRUE(callers.callerOf("Bearer " + operatorKey).refused);
}

// With no users and no keys file, every header, valid or not, gives the default anonymous Caller
// and no login link.
TEST(CallersTest, WithoutUsersOrKeysEveryoneIsAnAnonymousReader) {
    const Callers callers(std::make_shared<const BasicAuth>(std::vector<std::pair<std::string, std::string>>{}), {}, {},
                          {});
    for (const char* header : {kAliceBasic, "Bearer tvk_whatever"}) EXPECT_EQ(callers.callerOf(header), Caller{});
    EXPECT_FALSE(callers.loginOffered());
}

// The application is a number or its TOLVARAPP id, and "unsilence" maps to EndSilence. A trailing
// slash, an unknown action, or an empty, non-numeric or missing id is refused.
TEST(ActionRequestTest, PathsNameAnApplicationAndAnAction) {
    const std::vector<std::pair<std::string, std::optional<ActionRequest>>> cases = {
        {"/api/applications/3/silence", request(ActionKind::Silence, 3)},
        {"/api/applications/TOLVARAPP0012/unsilence", request(ActionKind::EndSilence, 12)},
        {"/api/applications/1/acknowledge", request(ActionKind::Acknowledge, 1)},
        {"/api/applications/1/restart", request(ActionKind::Restart, 1)},
        {"/api/applications/1/note", request(ActionKind::Note, 1)},
        {"/api/applications/4/start", request(ActionKind::Start, 4)},
        {"/api/applications/TOLVARAPP0004/stop", request(ActionKind::Stop, 4)},
        {"/api/applications/1/check", std::nullopt},
        {"/api/applications/1/restart/", std::nullopt},
        {"/api/applications/1/incidents", std::nullopt},
        {"/api/applications//restart", std::nullopt},
        {"/api/applications/x/restart", std::nullopt},
        {"/api/applications/restart", std::nullopt},
        {"/api/applications", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(parseActionPath(path), expected) << path;
}

// withActionBody answers either the completed request or a refusal text. Silence takes 1 to 10080
// minutes as a JSON number, and reason and comment must be strings. A note needs text that is not
// blank. A stop ignores keys it does not use. A body of only spaces is refused once it is larger
// than kMaxActionBodyBytes.
TEST(ActionRequestTest, TheBodyGivesMinutesAReasonOrAComment) {
    const ActionRequest silence = request(ActionKind::Silence, 1);
    const ActionRequest acknowledge = request(ActionKind::Acknowledge, 1);
    const ActionRequest restart = request(ActionKind::Restart, 1);
    struct Case {
        ActionRequest request;
        std::string body;
        std::optional<ActionRequest> taken;  // nullopt: refused
    };
    const std::vector<Case> cases = {
        {silence, R"({"minutes": 30, "reason": "DB 移行"})", request(ActionKind::Silence, 1, 30, "DB 移行")},
        {silence, R"({"minutes": 10080})", request(ActionKind::Silence, 1, 10080, "")},
        {silence, R"({"minutes": 0})", std::nullopt},
        {silence, R"({"minutes": 10081})", std::nullopt},
        {silence, R"({"minutes": "30"})", std::nullopt},
        {silence, R"({"minutes": 5, "reason": 7})", std::nullopt},
        {silence, "", std::nullopt},
        {silence, "minutes=30", std::nullopt},
        {silence, R"({"minutes": 5, "reason": ")" + std::string(kMaxActionTextBytes + 1, 'x') + "\"}", std::nullopt},
        {acknowledge, R"({"comment": "見ています"})", request(ActionKind::Acknowledge, 1, 0, "見ています")},
        {acknowledge, "", acknowledge},
        {acknowledge, "  \r\n", acknowledge},
        {acknowledge, R"({"comment": {"nested": 1}})", std::nullopt},
        {restart, "{}", restart},
        {request(ActionKind::Note, 1), R"({"text": "DB の再起動待ち"})", request(ActionKind::Note, 1, 0, "DB の再起動待ち")},
        {request(ActionKind::Note, 1), R"({"text": " \n"})", std::nullopt},
        {request(ActionKind::Note, 1), "{}", std::nullopt},
        {request(ActionKind::Note, 1), R"({"text": true})", std::nullopt},
        {request(ActionKind::Stop, 1), R"({"why": "ignored"})", request(ActionKind::Stop, 1)},
        {restart, std::string(kMaxActionBodyBytes + 1, ' '), std::nullopt},
    };
    for (const Case& each : cases) {
        const auto result = withActionBody(each.request, each.body);
        if (each.taken) {
            // When a case that should pass is refused, the refusal text is printed.
            ASSERT_TRUE(std::holds_alternative<ActionRequest>(result)) << each.body << ": " << std::get<std::string>(result);
            EXPECT_EQ(std::get<ActionRequest>(result), *each.taken) << each.body;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(result)) << each.body;
        }
    }
}

// The desk gets three callables: one that sends a message and returns handed, one that logs, and
// one that starts or stops an application and throws supervisorRefuses while that is set.
class ActionDeskTest : public ::testing::Test {
protected:
    std::vector<AppStatus> apps{{"TOLVARAPP0001", "受注", {}, {}}, {"TOLVARAPP0002", "在庫", {}, {}}};
    std::vector<std::pair<std::string, channel::Message>> sent;
    std::vector<std::string> logged;
    Handed handed{1, 0};
    std::vector<std::string> controlled;  // start|stop ID AUTHOR
    std::optional<services::ServiceError> supervisorRefuses;
    ActionDesk desk{[this](const std::string& id, const channel::Message& message) {
                        sent.emplace_back(id, message);
                        return handed;
                    },
                    [this](const std::string& line) { logged.push_back(line); },
                    [this](const std::string& id, bool start, const std::string& author) {
                        if (supervisorRefuses) throw *supervisorRefuses;
                        controlled.push_back((start ? "start " : "stop ") + id + " " + author);
                    }};
};

// Monitoring is started and stopped by the supervisor, not over the channel.
TEST_F(ActionDeskTest, StartAndStopGoToTheSupervisorAndItsRefusalsAreSaid) {
    // Start and stop reach only the control callable, nothing goes over the channel, and each is
    // logged with its author.
    EXPECT_EQ(desk.act(apps, request(ActionKind::Stop, 2), "web:alice").status, 200);
    EXPECT_EQ(desk.act(apps, request(ActionKind::Start, 1), "api:chat").status, 200);
    EXPECT_EQ(controlled, (std::vector<std::string>{"stop TOLVARAPP0002 web:alice", "start TOLVARAPP0001 api:chat"}));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(logged, (std::vector<std::string>{"stop of TOLVARAPP0002 by web:alice", "start of TOLVARAPP0001 by api:chat"}));
    // The supervisor's refusals map to statuses: 409 when the state forbids the action, 503 when
    // the supervisor cannot be reached or denies access, and 500 when starting fails. Each answer
    // carries an "error" member.
    const std::vector<std::pair<services::ServiceError::Code, int>> refusals = {
        {services::ServiceError::DoesNotExist, 409},   {services::ServiceError::AlreadyRunning, 409},
        {services::ServiceError::NotActive, 409},      {services::ServiceError::SupervisorUnavailable, 503},
        {services::ServiceError::AccessDenied, 503},   {services::ServiceError::CannotStart, 500},
    };
    for (const auto& [code, status] : refusals) {
        supervisorRefuses = services::ServiceError(code, "refused");
        const HttpAnswer answer = desk.act(apps, request(ActionKind::Start, 1), "web:alice");
        EXPECT_EQ(answer.status, status) << code;
        EXPECT_NE(answer.body.find("\"error\""), std::string::npos) << answer.body;
    }
    // Without a control callable, start and stop answer 404.
    const ActionDesk withoutSupervisor{[](const std::string&, const channel::Message&) { return Handed{1, 0}; },
                                       [](const std::string&) {}};
    EXPECT_EQ(withoutSupervisor.act(apps, request(ActionKind::Stop, 1), "web:alice").status, 404);
}

// EndSilence travels as a silence of 0 minutes. An acknowledgement's text is "author: comment", or
// the author alone when there is no comment. A restart travels as testAction(3, author).
TEST_F(ActionDeskTest, EachActionReachesTheEngineWithItsAuthor) {
    struct Case {
        ActionRequest request;
        channel::Message message;
    };
    const std::vector<Case> cases = {
        {request(ActionKind::Silence, 2, 30, "移行"), channel::silence(30, "api:chat", "移行")},
        {request(ActionKind::EndSilence, 2), channel::silence(0, "api:chat", "")},
        {request(ActionKind::Acknowledge, 2, 0, "見ています"), channel::acknowledge("api:chat: 見ています")},
        {request(ActionKind::Acknowledge, 2), channel::acknowledge("api:chat")},
        {request(ActionKind::Restart, 2), channel::testAction(3, "api:chat")},
        {request(ActionKind::Note, 2, 0, "DB 待ち"), channel::note("api:chat", "DB 待ち")},
    };
    for (const Case& each : cases) {
        sent.clear();
        const HttpAnswer answer = desk.act(apps, each.request, "api:chat");
        EXPECT_EQ(answer.status, 200) << answer.body;
        // Every answer names its author in a "by" member.
        EXPECT_NE(answer.body.find("\"by\":\"api:chat\""), std::string::npos) << answer.body;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, "TOLVARAPP0002");
        EXPECT_EQ(sent[0].second, each.message);
    }
    // Each of the six actions logs exactly one line.
    ASSERT_EQ(logged.size(), cases.size());
    EXPECT_EQ(logged.back(), "note of TOLVARAPP0002 by api:chat");
}

TEST_F(ActionDeskTest, RefusalsSayWhy) {
    // Application 9 is not in apps, so the desk answers 404 before sending anything.
    EXPECT_EQ(desk.act(apps, request(ActionKind::Restart, 9), "web:alice").status, 404);
    EXPECT_TRUE(sent.empty());
    // The channel carries no tab inside an author.
    EXPECT_EQ(desk.act(apps, request(ActionKind::Silence, 1, 5, ""), "web:a\tb").status, 400);
    EXPECT_TRUE(sent.empty());
    // When the send callable returns {0, 0} the answer is 409. When it returns {0, 1} the answer
    // is 503 with a positive Retry-After.
    handed = {0, 0};
    EXPECT_EQ(desk.act(apps, request(ActionKind::Restart, 1), "web:alice").status, 409);
    handed = {0, 1};
    const HttpAnswer busy = desk.act(apps, request(ActionKind::Restart, 1), "web:alice");
    EXPECT_EQ(busy.status, 503);
    EXPECT_GT(busy.retryAfterSeconds, 0);
    // No refusal here writes a log line.
    EXPECT_TRUE(logged.empty()) << "nothing was done";
}

// sameOrigin takes an Origin of http or https whose host and port, compared without case, equal
// the Host header. At most a single "/" may follow. "null", other schemes, other ports, hosts that
// only start alike and any longer path are refused.
TEST(ActionGuardTest, AnActionNeedsThisServersOriginAndTheUsersToken) {
    const std::vector<std::tuple<std::string, std::string, bool>> origins = {
        {"http://127.0.0.1:8090", "127.0.0.1:8090", true},
        {"https://Web-01.example:443", "web-01.example:443", true},
        {"https://web-01/", "web-01", true},
        {"http://127.0.0.1:8091", "127.0.0.1:8090", false},
        {"http://evil.example", "127.0.0.1:8090", false},
        {"http://127.0.0.1:8090.evil", "127.0.0.1:8090", false},
        {"null", "127.0.0.1:8090", false},
        {"file://127.0.0.1:8090", "127.0.0.1:8090", false},
        {"http://127.0.0.1:8090/x", "127.0.0.1:8090", false},
        {"http://", "", false},
    };
    for (const auto& [origin, host, same] : origins) EXPECT_EQ(sameOrigin(origin, host), same) << origin << " " << host;

    // Each ActionGuard makes tokens of its own: the same user gets the same token from one guard,
    // another user or another guard gets a different one.
    const ActionGuard guard;
    const std::string alice = guard.tokenOf("alice");
    EXPECT_EQ(alice, guard.tokenOf("alice"));
    EXPECT_NE(alice, guard.tokenOf("bob"));
    EXPECT_NE(alice, ActionGuard().tokenOf("alice")) << "a token does not outlive its server";
    const std::string origin = "http://127.0.0.1:8090", host = "127.0.0.1:8090";
    // refusal is empty only for the user's own full token together with a same-site Origin. A
    // missing token, a shortened token, a missing Origin and a foreign Origin are all refused.
    EXPECT_FALSE(guard.refusal("alice", origin, host, alice));
    EXPECT_TRUE(guard.refusal("bob", origin, host, alice));
    EXPECT_TRUE(guard.refusal("alice", origin, host, std::nullopt));
    EXPECT_TRUE(guard.refusal("alice", origin, host, alice.substr(1)));
    EXPECT_TRUE(guard.refusal("alice", std::nullopt, host, alice));
    EXPECT_TRUE(guard.refusal("alice", "http://evil.example", host, alice));
}

TEST(ActionPanelTest, OnlyAnOperatorsPageOffersTheActions) {
    const std::vector<AppStatus> apps{{"TOLVARAPP0003", "<受注>", {}, {}}};
    PageView view;
    view.user = "bob";
    // bob is logged in but has no action token, so his page offers no actions.
    EXPECT_EQ(renderStatusPage(apps, view).find("id=\"actions\""), std::string::npos);
    view.user = "alice";
    view.actionToken = "0123abcd";
    const std::string page = renderStatusPage(apps, view);
    EXPECT_NE(page.find("data-token=\"0123abcd\""), std::string::npos);
    // The option's value is the numeric id, and the application's name is HTML-escaped.
    EXPECT_NE(page.find("<option value=\"3\">TOLVARAPP0003 &lt;受注&gt;</option>"), std::string::npos) << page;
    for (const char* action : {"silence", "unsilence", "acknowledge", "restart", "note", "start", "stop"})
        EXPECT_NE(page.find(std::string("data-action=\"") + action + "\""), std::string::npos) << action;
    view.user.clear();
    // A token without a logged-in user offers no actions either.
    EXPECT_EQ(renderStatusPage(apps, view).find("id=\"actions\""), std::string::npos) << "nobody logged in";
}

// Every reader sees the windows under way and the next ones, in local time.
TEST(MaintenanceViewTest, ThePageAndTheApiShowTheWindowsUnderWayAndNext) {
    tolvar::testing::ScopedEnvironment environment;
    // A fixed zone with no summer time keeps the local times in the expected text the same on
    // every machine.
    environment.set("TZ", "JST-9");
    ::tzset();
    std::vector<settings::MaintenanceWindow> windows;
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"nightly", "* weekly mon 10:00-11:00 # <更新>"},
             {"db", "TOLVARAPP0002 once 2026-12-20T01:00:00+09:00 2026-12-20T03:00:00+09:00"}}) {
        std::string problem;
        windows.push_back(*settings::parseMaintenanceWindow(text, problem));
        windows.back().name = name;
    }
    // now falls inside the weekly window, so that window is listed as under way and the once
    // window as next.
    const auto now = *parseIsoTime("2026-12-14T10:30:00+09:00");
    const std::string html = maintenanceSectionHtml(windows, now);
    EXPECT_NE(html.find("<li class=\"now\"><strong>保守中</strong> nightly (すべてのｱﾌﾟﾘｹｰｼｮﾝ): 2026/12/14 10:00:00 ～ "
                        "2026/12/14 11:00:00 &lt;更新&gt;</li>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<li class=\"next\">db (TOLVARAPP0002): 2026/12/20 01:00:00 ～ 2026/12/20 03:00:00</li>"),
              std::string::npos)
        << html;
    // The JSON carries the reason unescaped, or null when there is none, and gives start and end
    // with their offset.
    EXPECT_EQ(maintenanceJson(windows, now),
              "{\"windows\":[{\"name\":\"nightly\",\"target\":\"*\",\"schedule\":\"weekly mon 10:00-11:00\","
              "\"reason\":\"<更新>\",\"now\":true,\"start\":\"2026-12-14T10:00:00+09:00\",\"end\":\"2026-12-14T11:00:00+09:00\"},"
              "{\"name\":\"db\",\"target\":\"TOLVARAPP0002\",\"schedule\":\"once 2026-12-20T01:00:00+09:00 "
              "2026-12-20T03:00:00+09:00\",\"reason\":null,\"now\":false,\"start\":\"2026-12-20T01:00:00+09:00\","
              "\"end\":\"2026-12-20T03:00:00+09:00\"}]}\n");
    // An empty window list makes no section at all.
    EXPECT_EQ(maintenanceSectionHtml({}, now), "");
}

// parseWindowBody turns a numeric target into its TOLVARAPP id and adds a reason after " # ". It
// refuses a missing name, target or schedule, a target that is neither "*" nor an id, a negative
// id, an unknown day, a cron whose last number is 20000, a once that ends before it starts, and a
// body that is not an object.
TEST(SettingsRequestTest, AWindowIsRefusedAsTolvarNotifyRefusesIt) {
    struct Case {
        std::string body;
        std::optional<WindowRequest> taken;  // nullopt: refused
    };
    const std::vector<Case> cases = {
        {R"({"name": "db", "target": 3, "schedule": "once 2026-12-20T01:00:00+09:00 2026-12-20T03:00:00+09:00"})",
         WindowRequest{"db", "TOLVARAPP0003", "TOLVARAPP0003 once 2026-12-20T01:00:00+09:00 2026-12-20T03:00:00+09:00"}},
        {R"({"name": "nightly", "target": "*", "schedule": "weekly mon,thu 01:00-03:00", "reason": "更新"})",
         WindowRequest{"nightly", "*", "* weekly mon,thu 01:00-03:00 # 更新"}},
        {R"({"name": "backup", "target": "TOLVARAPP0012", "schedule": "cron 0 2 * * 0 120"})",
         WindowRequest{"backup", "TOLVARAPP0012", "TOLVARAPP0012 cron 0 2 * * 0 120"}},
        {R"({"target": 3, "schedule": "weekly mon 01:00-03:00"})", std::nullopt},
        {R"({"name": "x", "schedule": "weekly mon 01:00-03:00"})", std::nullopt},
        {R"({"name": "x", "target": "shop", "schedule": "weekly mon 01:00-03:00"})", std::nullopt},
        {R"({"name": "x", "target": -1, "schedule": "weekly mon 01:00-03:00"})", std::nullopt},
        {R"({"name": "x", "target": 3})", std::nullopt},
        {R"({"name": "x", "target": 3, "schedule": "weekly funday 01:00-03:00"})", std::nullopt},
        {R"({"name": "x", "target": 3, "schedule": "cron 0 2 * * 0 20000"})", std::nullopt},
        {R"({"name": "x", "target": 3, "schedule": "once 2026-12-20T03:00:00+09:00 2026-12-20T01:00:00+09:00"})",
         std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const Case& each : cases) {
        const auto result = parseWindowBody(each.body);
        if (each.taken) {
            ASSERT_TRUE(std::holds_alternative<WindowRequest>(result)) << each.body << ": " << std::get<std::string>(result);
            EXPECT_EQ(std::get<WindowRequest>(result), *each.taken);
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(result)) << each.body;
        }
    }
    // A window's path is its name, with or without "/remove"; an empty name or extra segments give
    // nullopt.
    EXPECT_EQ(windowNameOfPath("/api/maintenance/db"), "db");
    EXPECT_EQ(windowNameOfPath("/api/maintenance/db/remove"), "db");
    for (const char* path : {"/api/maintenance", "/api/maintenance/", "/api/maintenance/a/b", "/api/maintenance//remove"})
        EXPECT_FALSE(windowNameOfPath(path)) << path;
    // The id may be a TOLVARAPP id, whose number is taken, here 7.
    EXPECT_EQ(checkApplicationOfPath("/api/applications/TOLVARAPP0007/check"), 7);
    for (const char* path : {"/api/applications/check", "/api/applications/x/check", "/api/applications/1/2/check"})
        EXPECT_FALSE(checkApplicationOfPath(path)) << path;
}

// parseCheckBody takes unstable and restart from stored when the body leaves them out, as the http
// and none cases show, while the tcp case sets its own. keyword_rule "mustnot" sets keywordAbsent,
// and a space is allowed after a comma in expected_status.
TEST(SettingsRequestTest, ACheckTakesItsValuesWithinTheBoundsItIsReadWith) {
    settings::ApplicationCheck stored;
    stored.unstableSeconds = 600;
    stored.restart = true;
    settings::ApplicationCheck http;
    http.kind = settings::CheckKind::Http;
    http.url = "https://shop.example/health";
    http.method = settings::CheckMethod::Head;
    http.expectedStatus = *settings::ExpectedStatus::parse("200-299,301");
    http.keyword = "OK";
    http.keywordAbsent = true;
    http.followRedirects = false;
    http.verifyCertificate = false;
    http.caFile = "/etc/ssl/shop.pem";
    http.certificateWarningDays = 30;
    http.timeoutSeconds = 5;
    http.intervalSeconds = 30;
    http.unstableSeconds = 600;
    http.restart = true;
    settings::ApplicationCheck tcp;
    tcp.kind = settings::CheckKind::Tcp;
    tcp.host = "db.example";
    tcp.port = 5432;
    tcp.unstableSeconds = 120;
    tcp.restart = false;
    settings::ApplicationCheck none;
    none.unstableSeconds = 600;
    none.restart = true;
    struct Case {
        std::string body;
        std::optional<settings::ApplicationCheck> taken;  // nullopt: refused
    };
    // Refused: no kind, an unknown kind, an ftp URL, POST, "2xx", a timeout of 0, an interval of
    // 86401, a string where a boolean or port number is due, an unknown keyword rule, a tcp check
    // without a port, and port 65536.
    const std::vector<Case> cases = {
        {R"({"kind": "http", "url": "https://shop.example/health", "method": "HEAD", "expected_status": "200-299, 301",
            "keyword": "OK", "keyword_rule": "mustnot", "timeout": 5, "interval": 30, "follow_redirects": false,
            "verify": false, "ca_file": "/etc/ssl/shop.pem", "warn_days": 30})",
         http},
        {R"({"kind": "tcp", "host": "db.example", "port": 5432, "unstable": 120, "restart": false})", tcp},
        {R"({"kind": "none"})", none},
        {R"({"url": "https://shop.example/"})", std::nullopt},
        {R"({"kind": "ping"})", std::nullopt},
        {R"({"kind": "http", "url": "ftp://shop.example/"})", std::nullopt},
        {R"({"kind": "http", "url": "https://shop.example/", "method": "POST"})", std::nullopt},
        {R"({"kind": "http", "url": "https://shop.example/", "expected_status": "2xx"})", std::nullopt},
        {R"({"kind": "http", "url": "https://shop.example/", "timeout": 0})", std::nullopt},
        {R"({"kind": "http", "url": "https://shop.example/", "interval": 86401})", std::nullopt},
        {R"({"kind": "http", "url": "https://shop.example/", "verify": "no"})", std::nullopt},
        {R"({"kind": "http", "url": "https://shop.example/", "keyword_rule": "should"})", std::nullopt},
        {R"({"kind": "tcp", "host": "db.example"})", std::nullopt},
        {R"({"kind": "tcp", "host": "db.example", "port": 65536})", std::nullopt},
        {R"({"kind": "tcp", "host": "db.example", "port": "5432"})", std::nullopt},
    };
    for (const Case& each : cases) {
        const auto result = parseCheckBody(each.body, stored);
        if (each.taken) {
            ASSERT_TRUE(std::holds_alternative<settings::ApplicationCheck>(result))
                << each.body << ": " << std::get<std::string>(result);
            EXPECT_EQ(std::get<settings::ApplicationCheck>(result), *each.taken) << each.body;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(result)) << each.body;
        }
    }
}

// The windows go where tolvar-notify puts them, the check where the console
// does; what cannot be written changes nothing.
TEST(SettingsDeskTest, WindowsAndChecksAreWrittenWhereTheEnginesReadThem) {
    testing::TempDir dir;
    const std::string settingsFile = dir.file("SYSTEM201");
    monitor::testing::AppSpec app;
    app.id = 3;
    writeAnsiText(settingsFile, monitor::testing::settingsXml({app}));
    std::vector<std::string> logged;
    // Every use opens the registry file afresh, so the test's own Registry below reads what the
    // desk wrote.
    const SettingsDesk desk(
        [&](const std::function<void(Registry&)>& use) {
            Registry machine(dir.file("HKLM.db"));
            use(machine);
        },
        settingsFile, [&](const std::string& line) { logged.push_back(line); });
    const std::vector<AppStatus> apps{{"TOLVARAPP0003", "受注", {}, {}}};

    const WindowRequest nightly{"nightly", "*", "* weekly mon 01:00-03:00 # 更新"};
    EXPECT_EQ(desk.addWindow(apps, nightly, "api:chat").status, 200);
    // An unknown target application answers 404 and a name with a space answers 400; neither is
    // stored, so one window remains.
    EXPECT_EQ(desk.addWindow(apps, {"db", "TOLVARAPP0009", "TOLVARAPP0009 weekly mon 01:00-03:00"}, "api:chat").status, 404);
    EXPECT_EQ(desk.addWindow(apps, {"a b", "*", "* weekly mon 01:00-03:00"}, "api:chat").status, 400);
    {
        Registry machine(dir.file("HKLM.db"));
        const auto windows = settings::readMaintenanceWindows(machine);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].name, "nightly");
        EXPECT_EQ(windows[0].reason, "更新");
    }
    // Removing a name that is no longer stored answers 404.
    EXPECT_EQ(desk.removeWindow("nightly", "web:alice").status, 200);
    EXPECT_EQ(desk.removeWindow("nightly", "web:alice").status, 404);

    const HttpAnswer set =
        desk.setCheck(3, R"({"kind": "http", "url": "http://127.0.0.1:8080/", "interval": 15})", "api:chat");
    EXPECT_EQ(set.status, 200) << set.body;
    const auto written = settings::ReadApplicationOfFile(settingsFile, 3);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->check.kind, settings::CheckKind::Http);
    EXPECT_EQ(written->check.url, "http://127.0.0.1:8080/");
    EXPECT_EQ(written->check.intervalSeconds, 15);
    // The bytes taken here show that a refused check, whether a tcp check without its host and
    // port or an unknown application, leaves the settings file exactly as it was.
    const std::string before = slurp(settingsFile);
    EXPECT_EQ(desk.setCheck(3, R"({"kind": "tcp"})", "api:chat").status, 400);
    EXPECT_EQ(desk.setCheck(4, R"({"kind": "none"})", "api:chat").status, 404);
    EXPECT_EQ(slurp(settingsFile), before);
    // Only the three changes that succeeded are logged, each naming its author.
    EXPECT_EQ(logged, (std::vector<std::string>{"window nightly set by api:chat: * weekly mon 01:00-03:00 # 更新",
                                                "window nightly removed by web:alice",
                                                "check of TOLVARAPP0003 set by api:chat"}));
}

// An event joins a hang when its time lies within the hang's start and end, or anywhere after the
// start of a hang that is still open. The note before any hang and the silence are left out. A
// detail is split at its first ": " into author and text, so "ops" has only an author and "DB:
// 再起動待ち" keeps its own colon.
TEST(IncidentTimelineTest, EachHangGathersWhatPeopleDidWhileItLasted) {
    const auto row = [](IncidentKind kind, std::int64_t start, std::optional<std::int64_t> end, std::string detail) {
        Incident incident;
        incident.kind = kind;
        incident.start = start;
        incident.end = end;
        incident.detail = std::move(detail);
        return incident;
    };
    Incident restartRan = row(IncidentKind::Restart, 150, 150, "api:chat");
    restartRan.restarts = 1;
    const std::vector<Incident> rows = {
        row(IncidentKind::Note, 50, 50, "web:alice: before any hang"),
        row(IncidentKind::Hang, 100, 200, ""),
        restartRan,
        row(IncidentKind::Acknowledgement, 110, std::nullopt, "web:alice: 見ています"),
        row(IncidentKind::Silence, 120, 130, "ops"),
        row(IncidentKind::Hang, 300, std::nullopt, ""),
        row(IncidentKind::Acknowledgement, 310, std::nullopt, "ops"),
        row(IncidentKind::Note, 320, 320, "web:bob: DB: 再起動待ち"),
    };
    const auto timelines = incidentTimelines(rows);
    ASSERT_EQ(timelines.size(), 2u);
    EXPECT_EQ(timelines[0].events,
              (std::vector<TimelineEvent>{{IncidentKind::Acknowledgement, 110, "web:alice", "見ています"},
                                          {IncidentKind::Restart, 150, "api:chat", ""}}));
    EXPECT_EQ(timelines[1].events, (std::vector<TimelineEvent>{{IncidentKind::Acknowledgement, 310, "ops", ""},
                                                               {IncidentKind::Note, 320, "web:bob", "DB: 再起動待ち"}}));
    const std::string json = timelinesJson(timelines);
    EXPECT_NE(json.find(R"({"kind":"note","at":")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("by":"web:bob","text":"DB: 再起動待ち"})"), std::string::npos) << json;
    // The restart that ran has no text, which the JSON gives as null.
    EXPECT_NE(json.find(R"("by":"api:chat","text":null})"), std::string::npos) << json;
    // A restart the spacing refused is said to be one that did not run.
    const std::string refused = timelinesHtml(
        {{row(IncidentKind::Hang, 300, std::nullopt, ""), {timelineEvent(row(IncidentKind::Restart, 310, 310, "web:bob"))}}});
    EXPECT_NE(refused.find("再起動 (実行せず) web:bob"), std::string::npos) << refused;
    // An open hang reads 継続中, and both the author and the text are HTML-escaped.
    const std::string html = timelinesHtml({{row(IncidentKind::Hang, 300, std::nullopt, ""),
                                             {{IncidentKind::Note, 320, "web:<bob>", "<b>"}}}});
    EXPECT_NE(html.find("継続中"), std::string::npos) << html;
    EXPECT_NE(html.find("ﾒﾓ web:&lt;bob&gt;: &lt;b&gt;"), std::string::npos) << html;
}

// Each row says its window and its last check's duration; the notes only
// reach a reader who logged in.
TEST(StatusPageRowTest, ARowShowsItsWindowItsLastCheckAndTheTimelineOnlyToAUser) {
    // A fixed zone keeps the window's local times the same on every machine.
    tolvar::testing::ScopedEnvironment environment;
    environment.set("TZ", "JST-9");
    ::tzset();
    AppStatus checked{"TOLVARAPP0001", "受注", channel::EngineStatus{}, {}};
    checked.engine->checks = channel::CheckDurations{};
    checked.engine->checks->lastMs = 42;
    const std::vector<AppStatus> apps{checked, {"TOLVARAPP0002", "在庫", {}, {}}};
    std::string problem;
    auto window = *settings::parseMaintenanceWindow("TOLVARAPP0002 once 2099-12-20T01:00:00+09:00 2099-12-20T03:00:00+09:00",
                                                    problem);
    window.name = "db";
    PageView view;
    view.windows = {window};
    Incident hang;
    hang.start = 100;
    view.timelines["TOLVARAPP0001"] = {{hang, {{IncidentKind::Note, 120, "web:alice", "DB 待ち"}}}};
    const std::string anonymous = renderStatusPage(apps, view);
    // Any reader sees the last check's time in milliseconds and the next maintenance window of the
    // row.
    EXPECT_NE(anonymous.find("<td class=\"check\">42 ms</td>"), std::string::npos) << anonymous;
    EXPECT_NE(anonymous.find("<td class=\"maintenance\">次の保守 db 2099/12/20 01:00:00 ～ 2099/12/20 03:00:00</td>"),
              std::string::npos)
        << anonymous;
    // The timeline's note appears only once a user is set.
    EXPECT_EQ(anonymous.find("DB 待ち"), std::string::npos);
    view.user = "bob";
    EXPECT_NE(renderStatusPage(apps, view).find("DB 待ち"), std::string::npos);
    const auto now = *parseIsoTime("2099-12-20T02:00:00+09:00");
    // Inside the window, the row says it is under maintenance until the end; an application the
    // window does not target gets an empty text.
    EXPECT_EQ(rowMaintenanceText(view.windows, "TOLVARAPP0002", now), "保守中 db ～ 2099/12/20 03:00:00");
    EXPECT_EQ(rowMaintenanceText(view.windows, "TOLVARAPP0001", now), "");
    EXPECT_NE(rowEventJson(localRow(checked, "web-01", nullptr)).find(",\"check_ms\":42"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::web
