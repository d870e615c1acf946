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
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "channel/mqtt/notice_json.h"
#include "monitor/web/api_keys.h"
#include "monitor/web/web_server.h"
#include "platform/ansi_text.h"
#include "settings/application_file.h"
#include "settings/clsLog.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/settings_xml.h"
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
        std::filesystem::create_directories(dir.path() / "log");
        monitor::testing::AppSpec app;
        app.logFolder = dir.file("log");
        writeAnsiText(dir.file("SYSTEM201"), monitor::testing::settingsXml({app}));
    }
    ~WebServerTest() override {
        if (feed) feed->stop();
        server.reset();
    }

    void start(const WebLimits& limits = {}, std::shared_ptr<const BasicAuth> auth = {},
               std::shared_ptr<const ApiDesk> api = {}, std::shared_ptr<const IncidentStore> history = {},
               std::shared_ptr<const FleetFeed> fleet = {}, HistoryDigest::Stamp historyStamp = {}) {
        const auto quiet = [](const std::string&) {};
        feed.emplace(StatusSource(dir.file("SYSTEM201"), dir.path() / "run", readEngine, quiet), quiet);
        WebServerOptions options{loopbackAnyPort(), {}, {}, TOLVAR_WEB_SOURCE_DATA, limits, std::move(auth), std::move(api),
                                 std::move(history), std::move(fleet), std::move(historyStamp)};
        if (configure) configure(options);
        server = std::make_unique<WebServer>(options, *feed, push);
        port = server->port();
        ASSERT_NE(port, 0);
    }

    int statusOf(const std::string& path, const std::string& from = "127.0.0.1") {
        RawClient client(from, port);
        client.get(path);
        return client.status();
    }
    // The whole answer to a GET with these credentials (base64 of user:password).
    std::string answerTo(const std::string& path, const std::string& credentials) {
        RawClient client("127.0.0.1", port);
        client.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                    (credentials.empty() ? "" : "Authorization: Basic " + credentials + "\r\n") + "\r\n");
        client.readUntil(path.starts_with("/api/") ? "}\n" : "</html>", 10s);
        return client.received();
    }
    // A status stream from that address: its client once the answer's head
    // came, and the first events too when it was taken.
    std::unique_ptr<RawClient> stream(const std::string& from = "127.0.0.1") {
        auto client = std::make_unique<RawClient>(from, port);
        client->get("/events", false);
        if (client->status() == 200) {
            EXPECT_TRUE(client->readUntil("data: {\"key\":\"TOLVARAPP0001\"")) << client->received();
        }
        return client;
    }
    // The status of an answer whose head was read.
    static int statusOf(const RawClient& client) {
        return client.received().starts_with("HTTP/1.1 ") ? std::atoi(client.received().c_str() + 9) : 0;
    }

    // What a test adds to the server's options before it starts.
    std::function<void(WebServerOptions&)> configure;
    testing::TempDir dir;
    std::atomic<int> heartbeats{0};
    PushDesk push{[](std::string_view token) -> std::optional<std::string> {
                      if (token == kToken) return "TOLVARAPP0001";
                      return std::nullopt;
                  },
                  [](const std::string&) { return std::optional<PushHeartbeat>(); },
                  [this](const std::string&, const channel::Message&) { return ++heartbeats, Handed{1, 0}; },
                  [](const std::string&) {}};
    // No engine has run, unless a test says otherwise.
    StatusSource::ReadEngine readEngine = [](const std::string&) { return std::optional<channel::EngineStatus>(); };
    std::optional<StatusFeed> feed;
    std::unique_ptr<WebServer> server;
    std::uint16_t port = 0;
};

// The path handed on ends at an escaped NUL, and a value read without its
// length would too: "5%00junk" would read as 5.
TEST_F(WebServerTest, AnEscapedNulInThePathOrAPushValueIsRefused) {
    start();
    const std::string pushPath = std::string("/push/") + kToken;
    const std::vector<std::pair<std::string, int>> cases = {
        {pushPath + "%00junk?action=0&unstable=800&reboot=0", 404},
        {pushPath + "?action=0&unstable=5%00junk&reboot=0", 400},
        {pushPath + "?action=1%00x&unstable=800&reboot=0", 400},
        {pushPath + "?action=0&unstable=800&reboot=0%00", 400},
        {"/metrics%00.txt", 404},
        {"/%00", 404},
        {pushPath + "?action=0&unstable=800&reboot=0&note=%00", 200},  // an argument nobody reads
        {pushPath + "?action=1&unstable=800&reboot=0", 200},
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

// Four addresses held every connection place with 32 connections each that
// sent one byte, connecting again as soon as one was cut: a fifth address
// was answered 2 times of 9. A connection that owes its request now gives
// way to a newcomer.
TEST_F(WebServerTest, FourAddressesHoldingEveryPlaceDoNotLockOutAFifth) {
    WebLimits limits;
    // No cut of the byte's senders at their deadline during the test.
    limits.requestDeadline = std::chrono::minutes(5);
    start(limits);
    std::atomic<bool> stop{false};
    std::atomic<int> held{0};
    std::vector<std::thread> holders;
    for (int host = 2; host <= 5; ++host) {
        holders.emplace_back([&, host] {
            const std::string from = "127.0.0." + std::to_string(host);
            std::vector<std::unique_ptr<RawClient>> clients;
            auto connect = [&] {
                auto client = std::make_unique<RawClient>(from, port);
                client->send("G");
                return client;
            };
            for (unsigned i = 0; i < limits.connectionsPerClient; ++i) clients.push_back(connect());
            held += static_cast<int>(clients.size());
            while (!stop) {
                for (auto& client : clients)
                    if (client->endedByServer()) client = connect();
                std::this_thread::sleep_for(5ms);  // pacing, not waiting for anything
            }
        });
    }
    ASSERT_TRUE(waitFor([&] { return held == 4 * static_cast<int>(limits.connectionsPerClient); }, 30s));
    EXPECT_GE(4 * limits.connectionsPerClient, limits.connections) << "the holders can take every place";
    int served = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        RawClient fifth("127.0.0.6", port);
        fifth.get("/metrics");
        // An answer takes milliseconds; one not there in seconds waits for a place.
        served += fifth.readUntil("\r\n\r\n", 3s) && statusOf(fifth) == 200;
    }
    stop = true;
    for (std::thread& holder : holders) holder.join();
    std::cout << "[ measured ] a fifth address served " << served << " times of 20 while four held every place\n";
    EXPECT_GE(served, 19);
}

// With users configured the page, the metrics and pushes stay open to all,
// and only a user's own credentials open the journal; a wrong password or
// a name nobody has is refused on every path, never quietly shown less.
TEST_F(WebServerTest, JournalLinesOnlyForTheRightUserAndWrongCredentialsRefusedEverywhere) {
    const std::string secret = "ﾒｰﾙ送信に失敗しました <ops@example.com> 550";
    writeAnsiText(settings::clsLog().GetCurLogFilePath(dir.file("log"), 0, "TOLVARAPP0001"),
                  "2026/12/13 23:25:48\tTOLVARAPP0001\t42\t1\t" + secret + "\r\n");
    start({}, std::make_shared<const BasicAuth>(std::vector<std::pair<std::string, std::string>>{
                  {"alice", "$2b$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm"}}));
    const std::string right = "YWxpY2U6cmlnaHQgaG9yc2U=";     // alice:right horse
    const std::string wrong = "YWxpY2U6d3JvbmcgaG9yc2U=";     // alice:wrong horse
    const std::string unknown = "bWFsbG9yeTpyaWdodCBob3JzZQ==";  // mallory:right horse
    const std::string pushPath = std::string("/push/") + kToken + "?action=0&unstable=800&reboot=0";
    struct Case {
        std::string path, credentials;
        int status;
        bool journal;
    };
    const std::vector<Case> cases = {
        {"/", "", 200, false},
        {"/", right, 200, true},
        {"/", wrong, 401, false},
        {"/", unknown, 401, false},
        {"/", "bm9jb2xvbg==", 401, false},  // "nocolon"
        {"/", "YWxpY2U6cmlnaHQgaG9yc2UAanVuaw==", 401, false},  // alice:right horse, a NUL, junk
        {"/metrics", "", 200, false},
        {"/metrics", wrong, 401, false},
        {pushPath, "", 200, false},
        {pushPath, unknown, 401, false},
        {"/login", "", 401, false},
        {"/login", wrong, 401, false},
        {"/login", right, 303, false},
    };
    for (const Case& c : cases) {
        const std::string answer = answerTo(c.path, c.credentials);
        const std::string context = c.path + " with " + c.credentials + "\n" + answer;
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 ")) << context;
        EXPECT_EQ(std::atoi(answer.c_str() + 9), c.status) << context;
        EXPECT_EQ(answer.find("ops@example.com") != std::string::npos, c.journal) << context;
        if (c.status == 401) {
            EXPECT_NE(answer.find("WWW-Authenticate: Basic realm=\"tolvar-web\""), std::string::npos) << context;
        }
    }
    EXPECT_NE(answerTo("/login", right).find("Location: ./\r\n"), std::string::npos);
    EXPECT_NE(answerTo("/", "").find("href=\"login\""), std::string::npos);
    EXPECT_EQ(heartbeats, 1);
}

// The applications' states are for all; incidents name who acknowledged
// and why an application was silenced, so they need a user.
TEST_F(WebServerTest, TheApiServesIncidentsOnlyToAUser) {
    const auto api = std::make_shared<const ApiDesk>(
        "web-01", [](std::int32_t, std::int64_t) { return std::optional(ApplicationHistory{}); },
        [](std::int32_t id, std::int64_t since) {
            return std::optional(std::vector<Incident>{{1, id, IncidentKind::Acknowledgement, since, since, 0, 0, "鈴木"}});
        },
        [] { return std::int64_t{1765600000}; });
    const std::string right = "YWxpY2U6cmlnaHQgaG9yc2U=";  // alice:right horse
    const std::string incidents = "/api/applications/1/incidents?since=1765000000";
    for (const bool users : {true, false}) {
        using Users = std::vector<std::pair<std::string, std::string>>;
        start({},
              std::make_shared<const BasicAuth>(
                  users ? Users{{"alice", "$2b$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm"}} : Users{}),
              api);
        const std::string applications = answerTo("/api/applications", "");
        EXPECT_TRUE(applications.starts_with("HTTP/1.1 200")) << applications;
        EXPECT_NE(applications.find("{\"applications\":[{\"id\":1,"), std::string::npos) << applications;
        const std::string anonymous = answerTo(incidents, "");
        EXPECT_TRUE(anonymous.starts_with(users ? "HTTP/1.1 401" : "HTTP/1.1 403")) << anonymous;
        EXPECT_EQ(anonymous.find("鈴木"), std::string::npos) << anonymous;
        if (users) {
            const std::string answer = answerTo(incidents, right);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
            EXPECT_NE(answer.find("\"detail\":\"鈴木\""), std::string::npos) << answer;
            EXPECT_TRUE(answerTo("/api/applications/1/incidents?since=%00", right).starts_with("HTTP/1.1 400"));
        }
        EXPECT_TRUE(answerTo("/api/nothing", "").starts_with("HTTP/1.1 404"));
        EXPECT_EQ(statusOf("/api/applications/2/incidents"), users ? 401 : 403);
        feed->stop();
        server.reset();
        feed.reset();
    }
}

// The history's samples follow the store: read again when its files change.
TEST_F(WebServerTest, TheMetricsCarryTheHistory) {
    const std::string path = dir.file("history.db");
    auto writer = IncidentStore::openForWriting(path, false);
    start({}, {}, {}, std::make_shared<const IncidentStore>(IncidentStore::openForReading(path)), {},
          filesStamp({path, path + "-wal"}));
    EXPECT_NE(answerTo("/metrics", "").find("tolvar_history_readable 1\n"), std::string::npos);
    writer.begin(1, IncidentKind::Hang, 1765600000);
    std::string metrics;
    EXPECT_TRUE(waitFor(
        [&] {
            metrics = answerTo("/metrics", "");
            return metrics.find("tolvar_application_down_since_timestamp_seconds{id=\"TOLVARAPP0001\",name=\"受注\"} "
                                "1765600000\n") != std::string::npos;
        },
        10s))
        << metrics;
}

// Without users nobody can log in: no login to offer, and credentials sent
// anyway change nothing.
TEST_F(WebServerTest, WithoutUsersThereIsNoLoginAndNoJournal) {
    writeAnsiText(settings::clsLog().GetCurLogFilePath(dir.file("log"), 0, "TOLVARAPP0001"),
                  "2026/12/13 23:25:48\tTOLVARAPP0001\t42\t1\tops@example.com\r\n");
    start({}, std::make_shared<const BasicAuth>(std::vector<std::pair<std::string, std::string>>{}));
    EXPECT_EQ(statusOf("/login"), 404);
    const std::string page = answerTo("/", "YWxpY2U6cmlnaHQgaG9yc2U=");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    EXPECT_EQ(page.find("ops@example.com"), std::string::npos) << page;
    EXPECT_EQ(page.find("href=\"login\""), std::string::npos) << page;
}

// The other machines' applications come from their engines' retained
// states on a real broker; a page's stream sends only the rows that changed
// after the page was made, and asks the page to load again for a new row.
// Their engines' notices reach the page of a user who logged in, and nothing
// that anybody else is sent.
TEST_F(WebServerTest, TheOtherMachinesComeFromTheirBrokerAndALivePageGetsOnlyWhatChanged) {
    if (!testing::mosquittoInstalled()) GTEST_SKIP() << "mosquitto is not installed";
    testing::MqttBroker broker;
    const auto state = [&](const std::string& id, channel::EngineRunState run, const std::string& name) {
        channel::EngineStatus engine;
        engine.state = run;
        engine.id = id;
        engine.machine = "web-02";
        engine.application = name;
        testing::publish(broker.port(), "tolvar/web-02/" + id + "/state",
                         channel::engineStatusJson(engine, std::chrono::system_clock::now()), true);
    };
    state("TOLVARAPP0001", channel::EngineRunState::Watching, "在庫");
    state("TOLVARAPP0002", channel::EngineRunState::Watching, "出荷");
    const auto quiet = [](const std::string&) {};
    const auto now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    // The first entry is this machine: its rows come from its own files.
    auto fleet = std::make_shared<const FleetFeed>(
        std::vector<settings::Broker>{{broker.url(), "", "", "", "tolvar", "web-01"},
                                  {broker.url(), "", "", "", "tolvar", "web-02"}},
        "web-01", FleetFeed::Notices::Followed, quiet, now);
    auto api = std::make_shared<const ApiDesk>(
        "web-01", [](std::int32_t, std::int64_t) { return std::optional<ApplicationHistory>(); },
        [](std::int32_t, std::int64_t) { return std::optional<std::vector<Incident>>(); }, now);
    start({}, std::make_shared<const BasicAuth>(std::vector<std::pair<std::string, std::string>>{
                  {"alice", "$2b$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm"}}),
          api, {}, fleet);
    ASSERT_TRUE(waitFor([&] { return fleet->current()->apps.size() == 2 && fleet->current()->machines.at(0).known(); },
                        10s));
    ASSERT_EQ(fleet->current()->machines.size(), 1u);

    const std::string page = answerTo("/", "");
    const auto local = page.find("data-machine=\"web-01\"");
    const auto other = page.find("data-machine=\"web-02\"");
    EXPECT_TRUE(local != std::string::npos && other != std::string::npos && local < other) << page;
    EXPECT_NE(page.find("<tr id=\"app-web-02/TOLVARAPP0002\" class=\"state-watching\">"), std::string::npos) << page;
    const std::string api_ = answerTo("/api/applications", "");
    EXPECT_NE(api_.find("\"notify_id\":\"TOLVARAPP0002\",\"name\":\"出荷\",\"machine\":\"web-02\",\"remote\":true"),
              std::string::npos)
        << api_;

    const auto at = page.find("data-fleet=\"") + 12;
    const std::string cursor = page.substr(at, page.find('"', at) - at);
    ASSERT_FALSE(cursor.empty()) << page;
    RawClient live("127.0.0.1", port);
    live.get("/events?fleet=" + cursor, false);
    ASSERT_TRUE(live.readUntil("data: {\"key\":\"TOLVARAPP0001\"")) << live.received();
    state("TOLVARAPP0002", channel::EngineRunState::Hung, "出荷");
    ASSERT_TRUE(live.readUntil("\"key\":\"web-02/TOLVARAPP0002\",\"machine\":\"web-02\",\"id\":\"TOLVARAPP0002\","
                               "\"name\":\"出荷\",\"state\":\"hung\",\"state_text\":\"応答なし\",\"down\":1"))
        << live.received();
    EXPECT_EQ(live.received().find("web-02/TOLVARAPP0001"), std::string::npos) << "it did not change";
    state("TOLVARAPP0003", channel::EngineRunState::Waiting, "請求");
    EXPECT_TRUE(live.readUntil("event: reload\n")) << live.received();

    // A stream of a page without a cursor (or of another run) gets every row.
    RawClient fresh("127.0.0.2", port);
    fresh.get("/events?fleet=1.1", false);
    EXPECT_TRUE(fresh.readUntil("web-02/TOLVARAPP0003")) << fresh.received();
    EXPECT_TRUE(fresh.readUntil("web-02/TOLVARAPP0001")) << fresh.received();

    const std::string said = "ﾄﾙﾊﾞｰを検出しました。ops@example.com に送ります";
    testing::publish(broker.port(), "tolvar/web-02/TOLVARAPP0002/notice",
                     channel::noticeJson({3, "2026/12/13 23:25:48", "TOLVARAPP0002", said}), false);
    const std::string alice = "YWxpY2U6cmlnaHQgaG9yc2U=";  // alice:right horse
    std::string userPage;
    ASSERT_TRUE(waitFor([&] { return (userPage = answerTo("/", alice)).find(said) != std::string::npos; }, 10s)) << userPage;
    EXPECT_NE(userPage.find("<span class=\"machine\">[web-02]</span>"), std::string::npos) << userPage;
    EXPECT_EQ(answerTo("/", "").find(said), std::string::npos) << "an anonymous page";
    EXPECT_EQ(answerTo("/api/applications", "").find("ops@example.com"), std::string::npos);
    EXPECT_EQ(answerTo("/api/applications", alice).find("ops@example.com"), std::string::npos);
    live.readUntil("never sent", 500ms);
    EXPECT_EQ(live.received().find("ops@example.com"), std::string::npos) << live.received();
}

// The administrator's guide gives each machine a login of its own, named as
// the machine, with rules that keep it to its own topics: a machine that
// publishes a state as another is dropped by the broker and never reaches
// the page, while its own states do. What it may publish on its own topics
// is bounded here: a 20 MB state used to make every page 20 MB.
TEST_F(WebServerTest, AMachinesBrokerLoginCannotPublishAsAnotherMachineNorMakeThePageHuge) {
    if (!testing::mosquittoInstalled()) GTEST_SKIP() << "mosquitto is not installed";
    // As in the guide's acl_file.
    testing::MqttBroker broker("web-02", "its-password", false,
                               "pattern write tolvar/%u/#\n"
                               "pattern read tolvar/%u/+/alive\n"
                               "pattern read tolvar/+/+/state\n"
                               "pattern read tolvar/+/+/notice\n");
    const auto publishState = [&](const std::string& machine, const std::string& name, const std::string& id = "TOLVARAPP0001") {
        channel::EngineStatus engine;
        engine.state = channel::EngineRunState::Watching;
        engine.machine = machine;
        engine.application = name;
        testing::publish(broker.port(), "tolvar/" + machine + "/" + id + "/state",
                         channel::engineStatusJson(engine, std::chrono::system_clock::now()), true, {}, "web-02",
                         "its-password");
    };
    const auto quiet = [](const std::string&) {};
    const auto now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    auto fleet = std::make_shared<const FleetFeed>(
        std::vector<settings::Broker>{{broker.url(), "", "", "", "tolvar", "web-02"},
                                  {broker.url(), "", "", "", "tolvar", "web-03"}},
        "web-01", FleetFeed::Notices::Ignored, quiet, now);
    start({}, {}, {}, {}, fleet);
    ASSERT_TRUE(waitFor([&] { return fleet->current()->machines.at(0).known(); }, 10s));

    // One after the other: once the second is there, the first would be too.
    publishState("web-03", "なりすまし");
    publishState("web-02", "在庫");
    ASSERT_TRUE(waitFor([&] { return fleet->current()->apps.size() == 1; }, 10s));
    EXPECT_EQ(fleet->current()->apps.at(0)->machine, "web-02");
    std::string page = answerTo("/", "");
    EXPECT_NE(page.find("在庫"), std::string::npos) << page;
    EXPECT_EQ(page.find("なりすまし"), std::string::npos) << page;

    publishState("web-02", std::string(20 * 1024 * 1024, 'x'), "TOLVARAPP0002");
    publishState("web-02", "出荷", "TOLVARAPP0003");
    ASSERT_TRUE(waitFor([&] { return fleet->current()->apps.size() == 2; }, 10s));
    page = answerTo("/", "");
    EXPECT_NE(page.find("出荷"), std::string::npos) << page.substr(0, 2000);
    EXPECT_EQ(page.find("TOLVARAPP0002"), std::string::npos);
    EXPECT_LT(page.size(), 256u * 1024);
}

// Every status stream used to read the history itself, through one
// connection behind one mutex: /metrics waited minutes with a large history.
// Now the history is read once per change for all, and while a reading
// hangs, streams open and /metrics is answered from the last one.
TEST_F(WebServerTest, TheHistoryIsReadOncePerChangeForAllStreamsAndMetricsNeverWaitForIt) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable opened;
        bool held = false;  // a reading waits until it is not
        int reads = 0;
        channel::EngineRunState state = channel::EngineRunState::Watching;
    };
    const auto shared = std::make_shared<Shared>();
    readEngine = [shared](const std::string&) {
        std::lock_guard lock(shared->mutex);
        channel::EngineStatus engine;
        engine.state = shared->state;
        return std::optional(engine);
    };
    const auto now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    const std::string path = dir.file("history.db");
    IncidentStore::openForWriting(path, false);
    start({}, {},
          std::make_shared<const ApiDesk>(
              "web-01",
              [shared](std::int32_t, std::int64_t) {
                  std::unique_lock lock(shared->mutex);
                  shared->opened.wait(lock, [&] { return !shared->held; });
                  ++shared->reads;
                  return std::optional(ApplicationHistory{std::nullopt, 1.0, 1.0, 1.0});
              },
              [](std::int32_t, std::int64_t) { return std::optional(std::vector<Incident>()); }, now),
          std::make_shared<const IncidentStore>(IncidentStore::openForReading(path)), {},
          filesStamp({path, path + "-wal"}));
    const auto reads = [&] {
        std::lock_guard lock(shared->mutex);
        return shared->reads;
    };
    // Quiet: the readings of the start are done.
    ASSERT_TRUE(waitFor([&] { return reads() > 0; }, 10s));
    const int before = reads();
    std::vector<std::unique_ptr<RawClient>> streams;
    for (int host = 2; host <= 9; ++host)
        for (int tab = 0; tab < 4; ++tab) streams.push_back(stream("127.0.0." + std::to_string(host)));
    EXPECT_EQ(reads(), before) << "32 streams opened without a read of their own";

    {
        std::lock_guard lock(shared->mutex);
        shared->held = true;
        shared->state = channel::EngineRunState::Hung;
    }
    for (auto& each : streams) EXPECT_TRUE(each->readUntil("\"state\":\"hung\"")) << each->received();
    EXPECT_EQ(statusOf("/metrics"), 200) << "while the history's reading hangs";
    EXPECT_EQ(stream("127.0.0.10")->received().find("HTTP/1.1 200"), 0u);
    {
        std::lock_guard lock(shared->mutex);
        shared->held = false;
    }
    shared->opened.notify_all();
    ASSERT_TRUE(waitFor([&] { return reads() > before; }, 10s));
    // One reading of the change for the 33 streams (and a few more while it
    // settled), not one for each of them.
    EXPECT_LT(reads() - before, 8) << reads() - before;
}

// The engine writes its history apart from its status file: a stream that
// saw a hang before its history did sends the hang's start once it is there,
// though the status does not change again.
TEST_F(WebServerTest, ALiveRowGetsItsSinceWhenTheHistoryComesAfterTheState) {
    struct Shared {
        std::mutex mutex;
        channel::EngineRunState state = channel::EngineRunState::Watching;
        std::optional<std::int64_t> downSince;
    };
    const auto shared = std::make_shared<Shared>();
    readEngine = [shared](const std::string&) {
        std::lock_guard lock(shared->mutex);
        channel::EngineStatus engine;
        engine.state = shared->state;
        return std::optional(engine);
    };
    const auto now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    start({}, {},
          std::make_shared<const ApiDesk>(
              "web-01",
              [shared](std::int32_t, std::int64_t) {
                  std::lock_guard lock(shared->mutex);
                  return std::optional(ApplicationHistory{shared->downSince, 1.0, 1.0, 1.0});
              },
              [](std::int32_t, std::int64_t) { return std::optional(std::vector<Incident>()); }, now));
    RawClient live("127.0.0.1", port);
    live.get("/events", false);
    ASSERT_TRUE(live.readUntil("\"state\":\"watching\"")) << live.received();
    {
        std::lock_guard lock(shared->mutex);
        shared->state = channel::EngineRunState::Hung;
    }
    ASSERT_TRUE(live.readUntil("\"state\":\"hung\",\"state_text\":\"応答なし\",\"down\":1,\"up\":0,\"since\":null"))
        << live.received();
    const std::int64_t began = now() - 2;
    {
        std::lock_guard lock(shared->mutex);
        shared->downSince = began;
    }
    EXPECT_TRUE(live.readUntil("\"since\":" + std::to_string(began))) << live.received();
}

// An action is a POST of an operator: a key's, at once refused when revoked,
// or a user's from this server's page with its token; a user's password
// alone, which a browser sends by itself also to a form of another site, is
// not enough.
TEST_F(WebServerTest, ActionsAreTakenFromAnOperatorsKeyOrPage) {
    const auto keys = apiKeysFile(dir.path());
    const std::string operatorKey = makeApiKey(keys, "chat", Role::Operator);
    const std::string readKey = makeApiKey(keys, "grafana", Role::Viewer);
    std::mutex sentMutex;
    std::vector<channel::Message> sent;
    configure = [&](WebServerOptions& options) {
        options.apiKeys = keys;
        options.operators = {"alice"};
        options.actions = std::make_shared<const ActionDesk>(
            [&](const std::string&, const channel::Message& message) {
                std::lock_guard lock(sentMutex);
                sent.push_back(message);
                return Handed{1, 0};
            },
            [](const std::string&) {});
    };
    // "right horse" at cost 4.
    start({}, std::make_shared<const BasicAuth>(std::vector<std::pair<std::string, std::string>>{
                  {"alice", "$2b$04$9a7J3oIgeyPdyKMJXa9PsuPZf0hJYZQvAGVb5uBuNj/iPc1qiupKm"}}));
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const auto post = [&](const std::string& path, const std::string& authorization, const std::string& body,
                          const std::string& more = {}) {
        RawClient client("127.0.0.1", port);
        client.send("POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + more +
                    (authorization.empty() ? "" : "Authorization: " + authorization + "\r\n") +
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body);
        client.readUntil("}\n");
        return std::pair(statusOf(client), client.received());
    };
    const std::string silence = "/api/applications/1/silence";
    const std::string body = R"({"minutes": 15, "reason": "点検"})";
    const auto [done, answer] = post(silence, "Bearer " + operatorKey, body);
    EXPECT_EQ(done, 200) << answer;
    EXPECT_NE(answer.find(R"("by":"api:chat")"), std::string::npos) << answer;
    {
        std::lock_guard lock(sentMutex);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], channel::silence(15, "api:chat", "点検"));
    }
    EXPECT_EQ(post(silence, "Bearer " + readKey, body).first, 403);
    EXPECT_EQ(post(silence, "", body).first, 401);
    // The page of an operator carries the token its actions send back.
    const std::string alice = "YWxpY2U6cmlnaHQgaG9yc2U=";
    const std::string page = answerTo("/", alice);
    const auto tokenAt = page.find("data-token=\"");
    ASSERT_NE(tokenAt, std::string::npos) << page;
    const std::string token = page.substr(tokenAt + 12, 64);
    const std::string fromPage = "Origin: http://" + host + "\r\nX-Tolvar-Token: " + token + "\r\n";
    const auto [byPage, pageAnswer] = post("/api/applications/1/acknowledge", "Basic " + alice,
                                           R"({"comment": "見ています"})", fromPage);
    EXPECT_EQ(byPage, 200) << pageAnswer;
    EXPECT_EQ(post(silence, "Basic " + alice, body).first, 403);
    EXPECT_EQ(post(silence, "Basic " + alice, body, "X-Tolvar-Token: " + token + "\r\n").first, 403);
    EXPECT_EQ(post(silence, "Basic " + alice, body, "Origin: http://evil.example\r\nX-Tolvar-Token: " + token + "\r\n").first,
              403);
    EXPECT_EQ(post(silence, "Basic " + alice, body, "Origin: http://" + host + "\r\n").first, 403);
    EXPECT_EQ(post(silence, "Bearer " + operatorKey, R"({"minutes": 0})").first, 400);
    EXPECT_EQ(post(silence, "Bearer " + operatorKey, std::string(kMaxActionBodyBytes + 1, ' ')).first, 413);
    EXPECT_EQ(post("/api/applications/7/restart", "Bearer " + operatorKey, "").first, 404);
    // The read API takes the keys too.
    RawClient reader("127.0.0.1", port);
    reader.send("GET /api/applications/1/incidents HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                "Authorization: Bearer " + readKey + "\r\n\r\n");
    EXPECT_NE(reader.status(), 401);
    ASSERT_TRUE(revokeApiKey(keys, "chat"));
    EXPECT_EQ(post(silence, "Bearer " + operatorKey, body).first, 401);
    std::lock_guard lock(sentMutex);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], channel::acknowledge("web:alice: 見ています"));
}

// The writes beyond the engine's actions: a note, starting and stopping
// monitoring, a window and a check. An operator's key writes; a read key is
// refused; a body that says nothing sound is refused with why.
TEST_F(WebServerTest, NotesMonitoringWindowsAndChecksAreWrittenForAnOperatorOnly) {
    const auto keys = apiKeysFile(dir.path());
    const std::string operatorKey = "Bearer " + makeApiKey(keys, "chat", Role::Operator);
    const std::string readKey = "Bearer " + makeApiKey(keys, "grafana", Role::Viewer);
    std::mutex sentMutex;
    std::vector<channel::Message> sent;
    std::vector<std::string> controlled;
    configure = [&](WebServerOptions& options) {
        options.apiKeys = keys;
        options.actions = std::make_shared<const ActionDesk>(
            [&](const std::string&, const channel::Message& message) {
                std::lock_guard lock(sentMutex);
                sent.push_back(message);
                return Handed{1, 0};
            },
            [](const std::string&) {},
            [&](const std::string& notifyId, bool start, const std::string& author) {
                std::lock_guard lock(sentMutex);
                controlled.push_back((start ? "start " : "stop ") + notifyId + " " + author);
            });
        options.settings = std::make_shared<const SettingsDesk>(
            [this](const std::function<void(Registry&)>& use) {
                Registry machine(dir.file("HKLM.db"));
                use(machine);
            },
            dir.file("SYSTEM201"), [](const std::string&) {});
    };
    start();
    const auto request = [&](const std::string& method, const std::string& path, const std::string& authorization,
                             const std::string& body = {}) {
        RawClient client("127.0.0.1", port);
        client.send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: " +
                    authorization + "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
        client.readUntil("}\n");
        return std::pair(statusOf(client), client.received());
    };
    const std::string window = R"({"name": "nightly", "target": 1, "schedule": "weekly mon 01:00-03:00"})";
    const std::string check = R"({"kind": "tcp", "host": "127.0.0.1", "port": 5432})";
    struct Write {
        std::string method, path, body;
    };
    const std::vector<Write> writes = {
        {"POST", "/api/applications/1/note", R"({"text": "DB 待ち"})"},
        {"POST", "/api/applications/1/stop", ""},
        {"POST", "/api/applications/1/start", ""},
        {"POST", "/api/maintenance", window},
        {"PUT", "/api/applications/1/check", check},
        {"DELETE", "/api/maintenance/nightly", ""},
    };
    for (const Write& write : writes) {
        EXPECT_EQ(request(write.method, write.path, readKey, write.body).first, 403) << write.path;
        const auto [status, answer] = request(write.method, write.path, operatorKey, write.body);
        EXPECT_EQ(status, 200) << write.method << " " << write.path << ": " << answer;
        EXPECT_NE(answer.find(R"("by":"api:chat")"), std::string::npos) << answer;
    }
    {
        std::lock_guard lock(sentMutex);
        EXPECT_EQ(sent, (std::vector<channel::Message>{channel::note("api:chat", "DB 待ち")}));
        EXPECT_EQ(controlled, (std::vector<std::string>{"stop TOLVARAPP0001 api:chat", "start TOLVARAPP0001 api:chat"}));
    }
    const auto written = settings::ReadApplicationOfFile(dir.file("SYSTEM201"), 1);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->check.kind, settings::CheckKind::Tcp);
    EXPECT_EQ(written->check.port, 5432);
    Registry machine(dir.file("HKLM.db"));
    EXPECT_TRUE(settings::readMaintenanceWindows(machine).empty()) << "removed by the DELETE";

    const std::vector<std::tuple<Write, int, std::string>> refused = {
        {{"POST", "/api/applications/1/note", "{}"}, 400, "text must say something"},
        {{"POST", "/api/maintenance", R"({"name": "x", "target": 1, "schedule": "weekly mon 25:00-03:00"})"}, 400, "error"},
        {{"POST", "/api/maintenance", R"({"name": "x", "target": 7, "schedule": "weekly mon 01:00-03:00"})"}, 404,
         "no application TOLVARAPP0007"},
        {{"PUT", "/api/applications/1/check", R"({"kind": "tcp", "host": "db", "port": 0})"}, 400, "error"},
        {{"POST", "/api/applications/1/check", "kind=http"}, 400, "one JSON object"},
        {{"PUT", "/api/applications/7/check", check}, 404, "no application 7"},
        {{"POST", "/api/maintenance/gone/remove", ""}, 404, "no window named gone"},
    };
    for (const auto& [write, status, says] : refused) {
        const auto [got, answer] = request(write.method, write.path, operatorKey, write.body);
        EXPECT_EQ(got, status) << write.path << " " << write.body << ": " << answer;
        EXPECT_NE(answer.find(says), std::string::npos) << answer;
    }
    EXPECT_EQ(settings::ReadApplicationOfFile(dir.file("SYSTEM201"), 1)->check, written->check);
}

}  // namespace
}  // namespace tolvar::web
