#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"
#include "standins/testweb/http_request.h"
#include "standins/testweb/server.h"
#include "standins/testweb/site.h"
#include "tests/support/fake_engine.h"
#include "tests/support/testweb_process.h"

namespace tolvar::testweb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

TEST(TestWebRequest, RequestLinesQueriesAndSegments) {
    struct Case {
        const char* head;
        bool ok;
        const char* path;
        const char* query;
    };
    for (const Case& c : std::vector<Case>{
             {"GET /Scripts/a.asp?ACTION=1 HTTP/1.1\r\nHost: x", true, "/Scripts/a.asp", "ACTION=1"},
             {"HEAD /a%20b.htm HTTP/1.0", true, "/a b.htm", ""},
             {"GET /%2e%2e/x HTTP/1.1", true, "/../x", ""},
             {"GET /a%00b HTTP/1.1", false, "", ""},
             {"GET /a%4 HTTP/1.1", false, "", ""},
             {"GET http://x/a HTTP/1.1", false, "", ""},
             {"GET /a HTTP/2", false, "", ""},
             {"GET  /a HTTP/1.1", false, "", ""},
             {"get /a HTTP/1.1", false, "", ""},
             {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", true, "/a", ""},
             {"GET /a HTTP/1.1\nHost: x", false, "", ""},
             {"GET /a HTTP/1.1\r\nHost: x\n\n", false, "", ""},
             {"GET /a HTTP/1.1\r\nHost: x\ry", false, "", ""},
             {"", false, "", ""}}) {
        const auto request = parseRequestHead(c.head);
        ASSERT_EQ(request.has_value(), c.ok) << c.head;
        if (!request) continue;
        EXPECT_EQ(request->path, c.path);
        EXPECT_EQ(request->query, c.query);
    }
    EXPECT_EQ(queryValue("x=1&action=2&ACTION=3", "ACTION"), "2");
    EXPECT_EQ(queryValue("ACTION=%31", "ACTION"), "1");
    EXPECT_EQ(queryValue("ACTIONS=1", "ACTION"), std::nullopt);
    EXPECT_EQ(queryValue("ACTION", "ACTION"), "");
    EXPECT_EQ(safeSegments("/a//b/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(safeSegments("/a/../b"), std::nullopt);
    EXPECT_EQ(safeSegments("/a/./b"), std::nullopt);

    EXPECT_EQ(testPageNotifyId("<% ' tolvar-test-page notify-id=TOLVARAPP0001\r\n"), "TOLVARAPP0001");
    EXPECT_EQ(testPageNotifyId("' tolvar-test-page notify-id={NOTIFY_ID}"), std::nullopt);
    EXPECT_EQ(testPageNotifyId("<html>an ordinary page</html>"), std::nullopt);
}

struct Answer {
    int status = 0;
    std::string body;
};

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // A server that never answers fails the test instead of holding it.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Reads the answer on fd up to its end.
Answer answerOn(int fd) {
    std::string data;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) data.append(buffer, got);
    Answer answer;
    if (data.size() > 12) answer.status = std::atoi(data.c_str() + 9);
    const auto bodyAt = data.find("\r\n\r\n");
    if (bodyAt != std::string::npos) answer.body = data.substr(bodyAt + 4);
    return answer;
}

// Raw bytes, so that requests reach the server exactly as written; with
// endSending, the sending side is shut as a client does that has no more.
Answer sendRaw(int port, const std::string& bytes, bool endSending = false) {
    const int fd = connectTo(port);
    if (fd < 0) return {};
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (endSending) ::shutdown(fd, SHUT_WR);
    const Answer answer = answerOn(fd);
    ::close(fd);
    return answer;
}

Answer get(int port, const std::string& target) {
    return sendRaw(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

class TestWeb : public ::testing::Test {
protected:
    TestWeb() {
        ::setenv("TOLVAR_REGISTRY_DIR", state.file("registry").c_str(), 1);
        ::setenv("TOLVAR_RUNTIME_DIR", state.file("run").c_str(), 1);
        fs::create_directories(web.path() / "scripts");
        fs::create_directories(web.path() / "top");
        writeBytes(web.file("scripts/hello.txt"), "from scripts");
        writeBytes(web.file("top/index.htm"), "<p>top</p>");
        writeBytes(web.file("secret.txt"), "secret");
        fs::create_symlink(web.file("secret.txt"), web.file("scripts/link.txt"));
        hklm().setString(kVirtualRootsKey, "/", web.file("top") + ",,1");
        hklm().setString(kVirtualRootsKey, "/Scripts", web.file("scripts") + ",,5");
        hklm().setString(kVirtualRootsKey, "/Gone", web.file("missing") + ",,1");
    }
    ~TestWeb() override {
        ::unsetenv("TOLVAR_REGISTRY_DIR");
        ::unsetenv("TOLVAR_RUNTIME_DIR");
    }
    Registry& hklm() {
        if (!registry_) registry_.emplace(placesOfProcess().machineStore.string());  // the folder the test chose
        return registry_->localMachine();
    }
    std::optional<RegistryRoots> registry_;

    TempDir state;
    TempDir web;
};

TEST_F(TestWeb, ServesTheRootsFoldersAndRefusesWhatLiesOutside) {
    testing::TestWebProcess server(TESTWEB_PROGRAM);
    ASSERT_GT(server.port(), 0);
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    for (const Case& c : std::vector<Case>{
             {"/Scripts/hello.txt", 200, "from scripts"},
             {"/scripts/hello.txt", 200, "from scripts"},
             {"/index.htm", 200, "<p>top</p>"},
             {"/Scripts/missing.txt", 404, nullptr},
             {"/Scripts", 404, nullptr},
             {"/Gone/x.htm", 404, nullptr},
             {"/Scripts/../secret.txt", 403, nullptr},
             {"/Scripts/%2e%2e/secret.txt", 403, nullptr},
             {"/../secret.txt", 403, nullptr},
             {"/Scripts/link.txt", 403, nullptr}}) {
        const Answer answer = get(server.port(), c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        if (c.body) {
            EXPECT_EQ(answer.body, c.body) << c.target;
        }
    }
}

TEST_F(TestWeb, AnswersEveryMalformedOrBrokenOffHeadWith400) {
    testing::TestWebProcess server(TESTWEB_PROGRAM);
    struct Case {
        const char* bytes;
        bool endSending;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {"GET /Scripts/hello.txt HTTP/1.1\r\n\r\n", false, 200},
             {"\r\n\r\n", false, 400},
             {"\r\n", false, 400},
             {"", true, 400},
             {"GET /Scripts/hello.txt HTTP/1.1\nHost: x\n\n", false, 400},
             {"GET /Scripts/hello.txt HTTP/1.1\r\nHost: x\n\r\n", false, 400},
             {"GET /Scripts/hello.txt HTTP/1.1\r\nHost: x\r\n", true, 400}}) {
        EXPECT_EQ(sendRaw(server.port(), c.bytes, c.endSending).status, c.status) << ::testing::PrintToString(c.bytes);
    }
}

// Connections that send their head a byte at a time hold their places no
// longer than the head wait, however steadily they send.
TEST_F(TestWeb, SlowHeadsGiveUpTheirPlacesAfterTheHeadWait) {
    ServerOptions options;
    options.port = 0;
    options.headWait = 1s;
    options.runtimeFolder = state.file("run");
    options.registryFolder = placesOfProcess().machineStore.string();
    Server server(options);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.run(stop); });

    std::vector<int> slow;
    for (int i = 0; i < kMaxConnections; ++i) slow.push_back(connectTo(server.port()));
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return get(server.port(), "/Scripts/hello.txt").status == 503; }));
    std::atomic<bool> dribbling{true};
    std::thread dribbler([&] {
        while (dribbling) {
            for (int fd : slow) {
                pollfd answered{fd, POLLIN, 0};
                if (::poll(&answered, 1, 0) == 0) ::send(fd, "G", 1, MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return get(server.port(), "/Scripts/hello.txt").status == 200; }));
    dribbling = false;
    dribbler.join();
    EXPECT_EQ(answerOn(slow.front()).status, 408);

    for (int fd : slow) ::close(fd);
    stop = true;
    serving.join();
}

TEST_F(TestWeb, PlaysATestPageThroughTheEngine) {
    writeBytes(web.file("scripts/TOLVAR_MONITOR_TEST.asp"), "<%\r\n' tolvar-test-page notify-id=TOLVARAPP0042\r\n%>");
    testing::TestWebProcess server(TESTWEB_PROGRAM, 1500);
    {
        testing::FakeEngine engine("TOLVARAPP0042", "www-data", true, state.file("run"));
        channel::Listener window("TOLVARAPP0042", state.file("run"));
        const Answer first = get(server.port(), "/Scripts/TOLVAR_MONITOR_TEST.asp?ACTION=1");
        EXPECT_EQ(first.status, 200);
        EXPECT_NE(first.body.find("answered"), std::string::npos) << first.body;
        // The engine answers every window of the application, one after another:
        // the page's may hear it before this one does.
        bool sawNotice = false;
        while (!sawNotice) {
            const auto message = window.receiveFor(10s);
            if (!message) break;
            sawNotice = message->kind == channel::MessageKind::Notice;
        }
        EXPECT_TRUE(sawNotice);
        EXPECT_NE(get(server.port(), "/Scripts/TOLVAR_MONITOR_TEST.asp?action=2").body.find("answered"),
                  std::string::npos);
        EXPECT_EQ(get(server.port(), "/Scripts/TOLVAR_MONITOR_TEST.asp?ACTION=3").status, 200);
        EXPECT_EQ(get(server.port(), "/Scripts/TOLVAR_MONITOR_TEST.asp?ACTION=4").status, 200);
        EXPECT_TRUE(tolvar::testing::waitFor([&] { return engine.actions[3] == 1; }));
        EXPECT_EQ(engine.actions[1], 1);
        EXPECT_EQ(engine.actions[2], 1);
        // A PHP test page is played the same way.
        writeBytes(web.file("scripts/TOLVAR_MONITOR_TEST.php"), "<?php\n// tolvar-test-page notify-id=TOLVARAPP0042\n");
        EXPECT_NE(get(server.port(), "/Scripts/TOLVAR_MONITOR_TEST.php?ACTION=2").body.find("answered"),
                  std::string::npos);
        EXPECT_EQ(engine.actions[2], 2);
    }
    const auto started = std::chrono::steady_clock::now();
    const Answer alone = get(server.port(), "/Scripts/TOLVAR_MONITOR_TEST.asp?ACTION=1");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms) << "waits for an engine that is not there";
    EXPECT_NE(alone.body.find("no answer"), std::string::npos) << alone.body;
}

TEST(TestWebProgram, AnswersHelpVersionAndBadUsage) {
    EXPECT_EQ(runProcess({TESTWEB_PROGRAM, "--help"}, 10s).exitStatus, 0);
    const ProcessResult version = runProcess({TESTWEB_PROGRAM, "--version"}, 10s);
    EXPECT_EQ(version.output.rfind("tolvar-testweb (Tolvar) ", 0), 0u) << version.output;
    for (const char* bad : {"--port", "--port=80", "--colour"}) {
        EXPECT_EQ(runProcess({TESTWEB_PROGRAM, bad}, 10s).exitStatus, 2) << bad;
    }
    EXPECT_EQ(runProcess({TESTWEB_PROGRAM, "--port", "70000"}, 10s).exitStatus, 2);
}

}  // namespace
}  // namespace tolvar::testweb
