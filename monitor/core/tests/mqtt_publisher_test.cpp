/*
 * Checks how broker URLs are parsed and how the publisher behaves against a local mosquitto broker
 * started for each test. The fixture records every log line with an "E " or "I " prefix under a
 * mutex, so a test can wait for a given line before it goes on. Topics are built from the prefix,
 * the machine name and the id passed to start. The tests cover the retained state and the
 * unretained notice, the last will, stop, reconnecting, the password file, TLS verification and
 * settings that cannot make topics.
 */
#include "monitor/core/mqtt_publisher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "tests/support/mqtt_broker.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::MqttBroker;
using tolvar::testing::MqttSubscriber;

// Each row pairs a URL with the endpoint it must give, or nullopt where it must be refused.
// Without a port, mqtt takes 1883 and mqtts 8883. IPv6 brackets are stripped and a trailing slash
// is accepted. A port above 65535, an empty or non-numeric port, user info, a missing host, and a
// missing or foreign scheme are all refused.
TEST(MqttPublisher, ParsesTheBrokerUrl) {
    struct Case {
        const char* url;
        std::optional<MqttEndpoint> endpoint;
    } cases[] = {
        {"mqtt://broker.example.jp:1884", MqttEndpoint{false, "broker.example.jp", 1884}},
        {"mqtts://broker.example.jp", MqttEndpoint{true, "broker.example.jp", 8883}},
        {"mqtt://10.0.0.5", MqttEndpoint{false, "10.0.0.5", 1883}},
        {"mqtts://[::1]:8884/", MqttEndpoint{true, "::1", 8884}},
        {"http://broker:1883", std::nullopt},
        {"mqtt://", std::nullopt},
        {"mqtt://broker:", std::nullopt},
        {"mqtt://broker:70000", std::nullopt},
        {"mqtt://broker:12x", std::nullopt},
        {"mqtt://user@broker:1883", std::nullopt},
        {"broker:1883", std::nullopt},
    };
    // Streaming the URL names the failing row in the test output.
    for (const Case& c : cases) EXPECT_EQ(parseMqttUrl(c.url), c.endpoint) << c.url;
}

class MqttPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp means no test body runs on a machine without mosquitto.
        if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    }
    // The mutex keeps appends from the publisher's logging and scans by logged() from overlapping,
    // whichever thread logs.
    MqttPublisher::Log recorder() {
        return [this](const std::string& text, bool error) {
            std::lock_guard lock(mutex_);
            lines_.push_back((error ? "E " : "I ") + text);
        };
    }
    bool logged(const std::string& part) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    // Only the URL, the prefix "tolvar" and the machine name "web-01" are set; the middle strings
    // stay empty.
    MqttSettings settingsFor(const std::string& url) { return {url, "", "", "", "tolvar", "web-01"}; }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Prefix, machine name, application id and kind, joined by slashes, as settingsFor and the id
// given to start produce.
constexpr const char* kState = "tolvar/web-01/TOLVARAPP0001/state";
constexpr const char* kNotice = "tolvar/web-01/TOLVARAPP0001/notice";

TEST_F(MqttPublisherTest, RetainedStateNoticesAndTheLastWill) {
    MqttBroker broker;
    auto publisher = MqttPublisher::start(settingsFor(broker.url()), "TOLVARAPP0001", recorder());
    ASSERT_TRUE(publisher);
    EXPECT_EQ(publisher->stateTopic(), kState);
    publisher->publishState(R"({"state":"watching"})");
    // The subscriber is made only after the connect line, so the state it gets can only have come
    // from the broker's retained copy.
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("I MQTT ﾌﾞﾛｰｶに接続しました"); }));

    // One that subscribes later still gets the state; a notice goes to whoever listens.
    MqttSubscriber subscriber(broker.port());
    const auto state = subscriber.waitFor(kState, "watching");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->retained);
    // Passing the count taken here makes waitFor skip the messages already received, so the notice
    // must be a new one.
    const std::size_t before = subscriber.count();
    publisher->publishNotice(R"({"kind":"coded","code":3})");
    const auto notice = subscriber.waitFor(kNotice, R"("code":3)", before);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->retained);

    // Dropping the publisher without a clean disconnect makes the broker publish the will, the
    // gone state, on the state topic.
    publisher.reset();  // ends without a disconnect, as a killed engine does
    EXPECT_TRUE(subscriber.waitFor(kState, R"({"state":"gone"})"));
}

TEST_F(MqttPublisherTest, StopPublishesTheFinalStateAndNoWill) {
    MqttBroker broker;
    MqttSubscriber subscriber(broker.port());
    auto publisher = MqttPublisher::start(settingsFor(broker.url()), "TOLVARAPP0001", recorder());
    publisher->publishState(R"({"state":"watching"})");
    ASSERT_TRUE(subscriber.waitFor(kState, "watching"));
    publisher->stop(R"({"state":"stopped"})");
    // The broker acknowledged it before stop returned; the subscriber may read it a moment later.
    EXPECT_TRUE(subscriber.waitFor(kState, "stopped"));
    publisher.reset();
    // The pause gives the broker time to publish a will if one were left, since find only looks at
    // what has already arrived.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(subscriber.find(kState, "gone"));
}

TEST_F(MqttPublisherTest, TheLatestStateGoesOutAgainWhenTheBrokerIsBack) {
    MqttBroker broker;
    auto publisher = MqttPublisher::start(settingsFor(broker.url()), "TOLVARAPP0001", recorder());
    publisher->publishState(R"({"state":"watching"})");
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("に接続しました"); }));
    // After the broker stops, the disconnect error line must appear before the publishes below are
    // timed.
    broker.stop();
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("E MQTT ﾌﾞﾛｰｶとの接続が切れました"); }));

    // Neither waits for the broker; the notice is dropped, the latest state kept.
    const auto started = std::chrono::steady_clock::now();
    publisher->publishState(R"({"state":"hung"})");
    publisher->publishNotice(R"({"kind":"coded","code":3})");
    publisher->publishState(R"({"state":"restart_pending"})");
    // All three calls returning within 100 ms shows that none of them blocks on the missing
    // broker.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);

    // A restarted broker without persistence holds no retained state, so a state that reaches a
    // new subscriber must have been sent again by the publisher.
    broker.start();  // a broker without persistence: it lost the retained state
    MqttSubscriber subscriber(broker.port());
    // The long timeout leaves room for the publisher's reconnect delay.
    EXPECT_TRUE(subscriber.waitFor(kState, "restart_pending", 0, 40s));
    // The notice and the hung state were superseded or dropped while the broker was away; only the
    // latest state goes out.
    EXPECT_FALSE(subscriber.find(kNotice, "code"));
    EXPECT_FALSE(subscriber.find(kState, "hung"));
    EXPECT_TRUE(logged("I MQTT ﾌﾞﾛｰｶに再接続しました"));
}

TEST_F(MqttPublisherTest, LoginAndItsRefusal) {
    MqttBroker broker("engine", "s3cret");
    tolvar::testing::TempDir dir;
    const std::string passwordFile = dir.file("mqtt-password");
    MqttSettings settings = settingsFor(broker.url());
    settings.user = "engine";
    settings.passwordFile = passwordFile;

    tolvar::testing::writeBytes(passwordFile, "s3cret\n");
    ::chmod(passwordFile.c_str(), 0644);
    EXPECT_FALSE(MqttPublisher::start(settings, "TOLVARAPP0001", recorder()));
    EXPECT_TRUE(logged("E MqttPasswordFile を使えないため")) << "readable by others";

    ::chmod(passwordFile.c_str(), 0600);
    // This subscriber has no login, so the broker refuses it and it sees no messages.
    MqttSubscriber subscriber(broker.port());  // anonymous: refused, sees nothing
    auto publisher = MqttPublisher::start(settings, "TOLVARAPP0001", recorder());
    ASSERT_TRUE(publisher);
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("I MQTT ﾌﾞﾛｰｶに接続しました"); }));

    // The file is still private but now holds the wrong password, so start succeeds and the
    // refusal only shows up later in the log.
    tolvar::testing::writeBytes(passwordFile, "wrong\n");
    auto refused = MqttPublisher::start(settings, "TOLVARAPP0002", recorder());
    ASSERT_TRUE(refused);
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return logged("E MQTT ﾌﾞﾛｰｶが接続を拒否しました: "); }));

    settings.url = "mqtt://192.0.2.1:1883";
    EXPECT_FALSE(MqttPublisher::start(settings, "TOLVARAPP0003", recorder()));
    EXPECT_TRUE(logged("E mqtt:// ではﾊﾟｽﾜｰﾄﾞが読める形で")) << "no password in plain text across the network";
}

TEST_F(MqttPublisherTest, ACertificateThatDoesNotVerifyIsJournaled) {
    // The third argument makes the broker serve TLS with a certificate the publisher cannot
    // verify.
    MqttBroker broker({}, {}, true);
    auto publisher = MqttPublisher::start(settingsFor("mqtts://127.0.0.1:" + std::to_string(broker.port())),
                                          "TOLVARAPP0001", recorder());
    ASSERT_TRUE(publisher);
    publisher->publishState(R"({"state":"watching"})");
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return logged("certificate verify failed"); }, 10s));
    // A failed verification must never be reported as a connection.
    EXPECT_FALSE(logged("に接続しました"));
}

TEST_F(MqttPublisherTest, RefusesSettingsThatCannotMakeTopics) {
    // A '#' in the prefix, or a '/' or '+' in the machine name, would change the topic levels or
    // add wildcards, so each is refused.
    for (auto [prefix, machine] : {std::pair{"tolvar/#", "web-01"}, {"tolvar", "web/01"}, {"tolvar", "web+"}}) {
        MqttSettings settings = settingsFor("mqtt://127.0.0.1:1");
        settings.prefix = prefix;
        settings.machineName = machine;
        EXPECT_FALSE(MqttPublisher::start(settings, "TOLVARAPP0001", recorder())) << prefix << " " << machine;
    }
    EXPECT_FALSE(MqttPublisher::start(settingsFor("tcp://127.0.0.1:1"), "TOLVARAPP0001", recorder()));
    EXPECT_TRUE(logged("E MqttUrl は"));
}

}  // namespace
}  // namespace tolvar::monitor
