// tolvar-web's HTTP face on real loopback sockets, with clients that behave
// badly: escaped NULs in paths and push values, many status streams from one
// address and from many, streams whose clients leave, and a client that
// sends its request head a byte a second.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/web/web_server.h"
#include "platform/ansi_text.h"
#include "settings/tests/settings_xml.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::web {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::waitFor;

constexpr const char* kToken = "aToken-ofTheApplication";

// One TCP connection to the server from a loopback address of its own
// (127.0.0.2 is another client than 127.0.0.1), read as raw bytes.
class RawClient {
public:
    RawClient(const std::string& from, std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(port);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            ended_ = true;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool send(std::string_view bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool get(const std::string& path, bool close = true) {
        return send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n");
    }

    // Reads until what came holds needle; false when the server ended first
    // or nothing more came within limit.
    bool readUntil(std::string_view needle, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (received_.find(needle) == std::string::npos) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{fd_, POLLIN, 0};
            if (ended_ || left <= 0ms || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0) {
                ended_ = true;
                return false;
            }
            received_.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }
    // The answer's status; 0 when no head came.
    int status() {
        if (!readUntil("\r\n\r\n") || !received_.starts_with("HTTP/1.1 ")) return 0;
        return std::atoi(received_.c_str() + 9);
    }
    // Whether the server has closed the connection; what it sent before is
    // not taken.
    bool endedByServer() {
        if (ended_) return true;
        char byte;
        const ssize_t count = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    const std::string& received() const { return received_; }

private:
    int fd_;
    bool ended_ = false;
    std::string received_;
};

ListenAddress loopbackAnyPort() {
    ListenAddress listen;
    auto& address = reinterpret_cast<sockaddr_in&>(listen.address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listen.length = sizeof address;
    return listen;
}

// The server over a settings file with one application and no engine; a
// push for kToken reaches a counting stand-in for the engine.
class WebServerTest : public ::testing::Test {
protected:
    WebServerTest() {
        std::filesystem::create_directories(dir.path() / "run" / "engine");
        monitor::testing::AppSpec app;
        app.logFolder = dir.file("log");
        writeAnsiText(dir.file("SYSTEM201"), monitor::testing::settingsXml({app}));
    }
    ~WebServerTest() override {
        if (feed) feed->stop();
        server.reset();
    }

    void start(const WebLimits& limits = {}) {
        const auto quiet = [](const std::string&) {};
        feed.emplace(StatusSource(dir.file("SYSTEM201"), dir.path() / "run",
                                  [](const std::string&) { return std::optional<channel::EngineState>(); }, quiet),
                     quiet);
        server = std::make_unique<WebServer>(
            WebServerOptions{loopbackAnyPort(), {}, {}, TOLVAR_WEB_SOURCE_DATA, limits}, *feed, push);
        port = server->port();
        ASSERT_NE(port, 0);
    }

    int statusOf(const std::string& path, const std::string& from = "127.0.0.1") {
        RawClient client(from, port);
        client.get(path);
        return client.status();
    }
    // A status stream from that address: its client once the answer's head
    // came, and the first events too when it was taken.
    std::unique_ptr<RawClient> stream(const std::string& from = "127.0.0.1") {
        auto client = std::make_unique<RawClient>(from, port);
        client->get("/events", false);
        if (client->status() == 200) {
            EXPECT_TRUE(client->readUntil("data: {\"id\":\"TOLVARAPP0001\"")) << client->received();
        }
        return client;
    }
    // The status of an answer whose head was read.
    static int statusOf(const RawClient& client) {
        return client.received().starts_with("HTTP/1.1 ") ? std::atoi(client.received().c_str() + 9) : 0;
    }

    testing::TempDir dir;
    std::atomic<int> heartbeats{0};
    PushDesk push{[](std::string_view token) -> std::optional<std::string> {
                      if (token == kToken) return "TOLVARAPP0001";
                      return std::nullopt;
                  },
                  [](const std::string&) { return std::optional<PushHeartbeat>(); },
                  [this](const std::string&, const channel::Message&) { return ++heartbeats, 1; },
                  [](const std::string&) {}};
    std::optional<StatusFeed> feed;
    std::unique_ptr<WebServer> server;
    std::uint16_t port = 0;
};

// The path handed on ends at an escaped NUL, and a value read without its
// length would too: "5%00junk" would read as 5.
TEST_F(WebServerTest, AnEscapedNulInThePathOrAPushValueIsRefused) {
    start();
    const std::string push = std::string("/push/") + kToken;
    const std::vector<std::pair<std::string, int>> cases = {
        {push + "%00junk?action=0&unstable=800&reboot=0", 404},
        {push + "?action=0&unstable=5%00junk&reboot=0", 400},
        {push + "?action=1%00x&unstable=800&reboot=0", 400},
        {push + "?action=0&unstable=800&reboot=0%00", 400},
        {"/metrics%00.txt", 404},
        {"/%00", 404},
        {push + "?action=0&unstable=800&reboot=0&note=%00", 200},  // an argument nobody reads
        {push + "?action=1&unstable=800&reboot=0", 200},
    };
    for (const auto& [path, status] : cases) EXPECT_EQ(statusOf(path), status) << path;
    EXPECT_EQ(heartbeats, 2);
}

// 32 tabs behind one reverse proxy are 32 streams from one address: only a
// few are taken, and that address can still be scraped. Streams from many
// addresses never take the places that scrapes and pushes need.
TEST_F(WebServerTest, StreamsLeaveRoomForMetricsFromTheSameAddressAndFromOthers) {
    const WebLimits limits;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> open;
    int refused = 0;
    for (int tab = 0; tab < 32; ++tab) {
        auto client = stream();
        const int status = statusOf(*client);
        if (status == 200) {
            open.push_back(std::move(client));
            continue;
        }
        EXPECT_EQ(status, 429) << client->received();
        EXPECT_NE(client->received().find("Retry-After: 30\r\n"), std::string::npos) << client->received();
        ++refused;
    }
    EXPECT_EQ(open.size(), limits.streamsPerClient);
    EXPECT_EQ(refused, 32 - static_cast<int>(limits.streamsPerClient));
    EXPECT_TRUE(waitFor([&] { return statusOf("/metrics") == 200; }, 10s));

    // Many addresses, each with all the streams it may open, until none is left.
    int serverFull = 0;
    for (int host = 2; open.size() < limits.streams + 1 && host < 60; ++host) {
        for (unsigned tab = 0; tab < limits.streamsPerClient; ++tab) {
            auto client = stream("127.0.0." + std::to_string(host));
            const int status = statusOf(*client);
            if (status == 200) open.push_back(std::move(client));
            else if (status == 503 && client->received().find("Retry-After: 30\r\n") != std::string::npos) ++serverFull;
            else ADD_FAILURE() << client->received();
        }
        if (serverFull > 0) break;
    }
    EXPECT_EQ(open.size(), limits.streams);
    EXPECT_GT(serverFull, 0);
    EXPECT_LT(limits.streams, limits.connections);
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.200"})
        EXPECT_TRUE(waitFor([&] { return statusOf("/metrics", from) == 200; }, 10s)) << from;
    for (const auto& client : open) EXPECT_FALSE(client->endedByServer());
}

// With no event and no keep-alive due for minutes, only the server's own
// look at the socket can tell that a stream's client has gone.
TEST_F(WebServerTest, AClosedStreamFreesItsPlaceWithoutWaitingForAnEvent) {
    WebLimits limits;
    limits.streamsPerClient = 2;
    limits.keepAlive = 10min;
    start(limits);
    auto first = stream();
    auto second = stream();
    ASSERT_EQ(statusOf(*first), 200);
    ASSERT_EQ(statusOf(*second), 200);
    EXPECT_EQ(statusOf(*stream()), 429);

    second.reset();
    std::unique_ptr<RawClient> third;
    EXPECT_TRUE(waitFor([&] { return statusOf(*(third = stream())) == 200; }, 20s)) << third->received();
    EXPECT_FALSE(first->endedByServer());
}

// Each byte of a slow head used to start the idle time-out again; the head
// now has one deadline, while a stream, a request already read, runs on.
TEST_F(WebServerTest, ARequestHeadSentAByteASecondIsCutAtItsDeadline) {
    WebLimits limits;
    limits.requestDeadline = 2s;
    start(limits);
    auto events = stream();
    ASSERT_EQ(statusOf(*events), 200);

    RawClient slow("127.0.0.1", port);
    ASSERT_TRUE(slow.send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    bool cut = false;
    for (int second = 0; second < 30 && !cut; ++second) {
        std::this_thread::sleep_for(1s);
        cut = slow.endedByServer() || !slow.send("a");
    }
    EXPECT_TRUE(cut) << "a head still owed after 30 s";

    EXPECT_FALSE(events->endedByServer());
    EXPECT_EQ(statusOf("/metrics"), 200);
}

}  // namespace
}  // namespace tolvar::web
