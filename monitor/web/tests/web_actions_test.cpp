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
#include "platform/iso_time.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace tolvar::web {
namespace {

// "right horse" and "other" at cost 4.
constexpr const char* kAliceHash = "$2b$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm";
constexpr const char* kBobHash = "$2b$04$8sI7XgGpXlno6Wm0GfhG..BQZzW7TJaDw0M1igSEliwHOHGir3pq6";
// base64 of alice:right horse and bob:other.
constexpr const char* kAliceBasic = "Basic YWxpY2U6cmlnaHQgaG9yc2U=";
constexpr const char* kBobBasic = "Basic Ym9iOm90aGVy";

ActionRequest request(ActionKind kind, std::int32_t applicationId, std::int32_t minutes = 0, std::string text = {}) {
    return {kind, applicationId, minutes, std::move(text)};
}

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ApiKeysTest, AKeyIsShownOnceStoredHashedAndRefusedOnceRevoked) {
    testing::TempDir dir;
    const auto file = apiKeysFile(dir.path());
    EXPECT_TRUE(readApiKeys(file).empty());
    const std::string chat = makeApiKey(file, "chat-bot", Role::Operator);
    const std::string grafana = makeApiKey(file, "grafana", Role::Viewer);
    EXPECT_TRUE(chat.starts_with("tvk_"));
    EXPECT_EQ(chat.size(), 4u + 64u);
    EXPECT_NE(chat, grafana);
    EXPECT_EQ(slurp(file).find(chat.substr(4)), std::string::npos) << "the key itself is never stored";
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const auto keys = readApiKeys(file);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keyOf(keys, chat)->name, "chat-bot");
    EXPECT_EQ(keyOf(keys, chat)->role, Role::Operator);
    EXPECT_EQ(keyOf(keys, grafana)->role, Role::Viewer);
    for (const std::string& wrong : {std::string(), chat.substr(0, 67), chat + "0", grafana.substr(4)})
        EXPECT_FALSE(keyOf(keys, wrong)) << wrong;

    EXPECT_THROW(makeApiKey(file, "chat-bot", Role::Viewer), std::invalid_argument);
    for (const char* bad : {"", "two words", "tab\there", "a/b"})
        EXPECT_THROW(makeApiKey(file, bad, Role::Viewer), std::invalid_argument) << bad;
    EXPECT_TRUE(revokeApiKey(file, "chat-bot"));
    EXPECT_FALSE(revokeApiKey(file, "chat-bot"));
    EXPECT_FALSE(keyOf(readApiKeys(file), chat));
    EXPECT_TRUE(keyOf(readApiKeys(file), grafana));
}

TEST(ApiKeysTest, LinesThatAreNoKeysAreSkipped) {
    const std::string hash(64, 'a');
    const auto keys = parseApiKeys("ok\toperator\t" + hash + "\nshort\tread\tabc\nnorole\tadmin\t" + hash +
                                   "\nUPPER\tread\t" + std::string(64, 'A') + "\n\nlast\tread\t" + hash);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (ApiKey{"ok", Role::Operator, hash}));
    EXPECT_EQ(keys[1].name, "last");
}

TEST(ApiKeysTest, TheKeyCommandMakesListsAndRevokes) {
    testing::TempDir dir;
    const auto file = apiKeysFile(dir.path());
    std::ostringstream out, err;
    EXPECT_EQ(keyCommand(file, {"key", "add", "deploy", "operator"}, out, err), 0);
    const std::string key = out.str().substr(0, out.str().size() - 1);
    EXPECT_TRUE(keyOf(readApiKeys(file), key));
    EXPECT_EQ(keyCommand(file, {"key", "add", "deploy", "read"}, out, err), 1);
    EXPECT_EQ(keyCommand(file, {"key", "add", "x", "admin"}, out, err), 2);
    std::ostringstream list;
    EXPECT_EQ(keyCommand(file, {"key", "list"}, list, err), 0);
    EXPECT_EQ(list.str(), "deploy\toperator\n");
    EXPECT_EQ(keyCommand(file, {"key", "revoke", "deploy"}, out, err), 0);
    EXPECT_EQ(keyCommand(file, {"key", "revoke", "deploy"}, out, err), 1);
    EXPECT_EQ(keyCommand(file, {"key", "drop"}, out, err), 2);
}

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
    EXPECT_EQ(callers.callerOf("bearer  " + readKey + " "), (Caller{false, "grafana", "api:grafana", Role::Viewer, true}));
    for (const std::string& wrong : {std::string("Basic Ym9iOndyb25n"), "Bearer " + operatorKey + "x",
                                     std::string("Bearer "), std::string("Digest x")})
        EXPECT_TRUE(callers.callerOf(wrong).refused) << wrong;

    // Revoked: refused from the next request on, without a restart.
    ASSERT_TRUE(revokeApiKey(file, "chat"));
    EXPECT_TRUE(callers.callerOf("Bearer " + operatorKey).refused);
}

TEST(CallersTest, WithoutUsersOrKeysEveryoneIsAnAnonymousReader) {
    const Callers callers(std::make_shared<const BasicAuth>(std::vector<std::pair<std::string, std::string>>{}), {}, {},
                          {});
    for (const char* header : {kAliceBasic, "Bearer tvk_whatever"}) EXPECT_EQ(callers.callerOf(header), Caller{});
    EXPECT_FALSE(callers.loginOffered());
}

TEST(ActionRequestTest, PathsNameAnApplicationAndAnAction) {
    const std::vector<std::pair<std::string, std::optional<ActionRequest>>> cases = {
        {"/api/applications/3/silence", request(ActionKind::Silence, 3)},
        {"/api/applications/TOLVARAPP0012/unsilence", request(ActionKind::EndSilence, 12)},
        {"/api/applications/1/acknowledge", request(ActionKind::Acknowledge, 1)},
        {"/api/applications/1/restart", request(ActionKind::Restart, 1)},
        {"/api/applications/1/restart/", std::nullopt},
        {"/api/applications/1/incidents", std::nullopt},
        {"/api/applications//restart", std::nullopt},
        {"/api/applications/x/restart", std::nullopt},
        {"/api/applications/restart", std::nullopt},
        {"/api/applications", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(parseActionPath(path), expected) << path;
}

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
        {restart, std::string(kMaxActionBodyBytes + 1, ' '), std::nullopt},
    };
    for (const Case& each : cases) {
        const auto result = withActionBody(each.request, each.body);
        if (each.taken) {
            ASSERT_TRUE(std::holds_alternative<ActionRequest>(result)) << each.body << ": " << std::get<std::string>(result);
            EXPECT_EQ(std::get<ActionRequest>(result), *each.taken) << each.body;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::string>(result)) << each.body;
        }
    }
}

class ActionDeskTest : public ::testing::Test {
protected:
    std::vector<AppStatus> apps{{"TOLVARAPP0001", "受注", {}, {}}, {"TOLVARAPP0002", "在庫", {}, {}}};
    std::vector<std::pair<std::string, channel::Message>> sent;
    std::vector<std::string> logged;
    Handed handed{1, 0};
    ActionDesk desk{[this](const std::string& id, const channel::Message& message) {
                        sent.emplace_back(id, message);
                        return handed;
                    },
                    [this](const std::string& line) { logged.push_back(line); }};
};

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
        {request(ActionKind::Restart, 2), channel::testAction(3)},
    };
    for (const Case& each : cases) {
        sent.clear();
        const HttpAnswer answer = desk.act(apps, each.request, "api:chat");
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_NE(answer.body.find("\"by\":\"api:chat\""), std::string::npos) << answer.body;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, "TOLVARAPP0002");
        EXPECT_EQ(sent[0].second, each.message);
    }
    ASSERT_EQ(logged.size(), cases.size());
    EXPECT_EQ(logged.back(), "restart of TOLVARAPP0002 by api:chat");
}

TEST_F(ActionDeskTest, RefusalsSayWhy) {
    EXPECT_EQ(desk.act(apps, request(ActionKind::Restart, 9), "web:alice").status, 404);
    EXPECT_TRUE(sent.empty());
    // The channel carries no tab inside an author.
    EXPECT_EQ(desk.act(apps, request(ActionKind::Silence, 1, 5, ""), "web:a\tb").status, 400);
    EXPECT_TRUE(sent.empty());
    handed = {0, 0};
    EXPECT_EQ(desk.act(apps, request(ActionKind::Restart, 1), "web:alice").status, 409);
    handed = {0, 1};
    const HttpAnswer busy = desk.act(apps, request(ActionKind::Restart, 1), "web:alice");
    EXPECT_EQ(busy.status, 503);
    EXPECT_GT(busy.retryAfterSeconds, 0);
    EXPECT_TRUE(logged.empty()) << "nothing was done";
}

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

    const ActionGuard guard;
    const std::string alice = guard.tokenOf("alice");
    EXPECT_EQ(alice, guard.tokenOf("alice"));
    EXPECT_NE(alice, guard.tokenOf("bob"));
    EXPECT_NE(alice, ActionGuard().tokenOf("alice")) << "a token does not outlive its server";
    const std::string origin = "http://127.0.0.1:8090", host = "127.0.0.1:8090";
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
    EXPECT_EQ(renderStatusPage(apps, view).find("id=\"actions\""), std::string::npos);
    view.user = "alice";
    view.actionToken = "0123abcd";
    const std::string page = renderStatusPage(apps, view);
    EXPECT_NE(page.find("data-token=\"0123abcd\""), std::string::npos);
    EXPECT_NE(page.find("<option value=\"3\">TOLVARAPP0003 &lt;受注&gt;</option>"), std::string::npos) << page;
    for (const char* action : {"silence", "unsilence", "acknowledge", "restart"})
        EXPECT_NE(page.find(std::string("data-action=\"") + action + "\""), std::string::npos) << action;
    view.user.clear();
    EXPECT_EQ(renderStatusPage(apps, view).find("id=\"actions\""), std::string::npos) << "nobody logged in";
}

// Every reader sees the windows under way and the next ones, in local time.
TEST(MaintenanceViewTest, ThePageAndTheApiShowTheWindowsUnderWayAndNext) {
    tolvar::testing::ScopedEnvironment environment;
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
    const auto now = *parseIsoTime("2026-12-14T10:30:00+09:00");
    const std::string html = maintenanceSectionHtml(windows, now);
    EXPECT_NE(html.find("<li class=\"now\"><strong>保守中</strong> nightly (すべてのｱﾌﾟﾘｹｰｼｮﾝ): 2026/12/14 10:00:00 ～ "
                        "2026/12/14 11:00:00 &lt;更新&gt;</li>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<li class=\"next\">db (TOLVARAPP0002): 2026/12/20 01:00:00 ～ 2026/12/20 03:00:00</li>"),
              std::string::npos)
        << html;
    EXPECT_EQ(maintenanceJson(windows, now),
              "{\"windows\":[{\"name\":\"nightly\",\"target\":\"*\",\"schedule\":\"weekly mon 10:00-11:00\","
              "\"reason\":\"<更新>\",\"now\":true,\"start\":\"2026-12-14T10:00:00+09:00\",\"end\":\"2026-12-14T11:00:00+09:00\"},"
              "{\"name\":\"db\",\"target\":\"TOLVARAPP0002\",\"schedule\":\"once 2026-12-20T01:00:00+09:00 "
              "2026-12-20T03:00:00+09:00\",\"reason\":null,\"now\":false,\"start\":\"2026-12-20T01:00:00+09:00\","
              "\"end\":\"2026-12-20T03:00:00+09:00\"}]}\n");
    EXPECT_EQ(maintenanceSectionHtml({}, now), "");
}

}  // namespace
}  // namespace tolvar::web
