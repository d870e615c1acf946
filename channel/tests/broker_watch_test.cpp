// The event loop's subscriber (the console's) against a real mosquitto on
// loopback: messages through the eventfd, the subscriptions again after the
// broker was away, and the refusals it must tell apart.
#include <gtest/gtest.h>
#include <poll.h>

#include "channel/mqtt/broker_watch.h"
#include "channel/mqtt/mqtt_session.h"
#include "tests/support/mqtt_broker.h"

namespace tolvar::channel {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::publish;

// True only when poll reports the single entry ready; a timeout (0) or an error such as an
// interrupted wait (-1) both read as not readable.
bool readable(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(limit.count())) == 1;
}

// What the watch hands over while it is woken, until `done` or the limit.
template <typename Done>
std::vector<BrokerMessage> collect(BrokerWatch& watch, Done done, std::chrono::milliseconds limit = 10s) {
    std::vector<BrokerMessage> all;
    // The deadline is fixed once, and `done` is checked before any wait, so a predicate that
    // already holds returns an empty vector at once.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(all) && std::chrono::steady_clock::now() < end) {
        // Waits of 100 ms keep the overall limit within about one wait of its mark.
        if (!readable(watch.fd(), 100ms)) continue;
        // take() hands over everything queued at once; the elements are moved into the result.
        for (auto& message : watch.take()) all.push_back(std::move(message));
    }
    return all;
}

bool linkBecomes(BrokerWatch& watch, BrokerLinkState state, std::chrono::milliseconds limit = 10s) {
    // collect is used only to keep draining the watch while waiting; the messages it gathers are
    // thrown away.
    collect(watch, [&](const auto&) { return watch.link().state == state; }, limit);
    return watch.link().state == state;
}

BrokerWatchSettings watching(int port, std::vector<std::string> topics) {
    // A plain loopback endpoint; the three empty strings leave the other text settings unset, and
    // tests fill in what they need.
    return {{false, "127.0.0.1", port}, "", "", "", std::move(topics)};
}

class BrokerWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping rather than failing lets the suite run on machines without a broker binary.
        if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    }
};

TEST_F(BrokerWatchTest, HandsOverRetainedAndNewMessagesAndSubscribesAgainWhenTheBrokerIsBack) {
    tolvar::testing::MqttBroker broker;
    // Published before the watch exists, so it can reach the watch only as the broker's retained
    // replay on subscribe.
    publish(broker.port(), "tolvar/web-01/TOLVARAPP0001/state", R"({"state":"watching"})", true);
    BrokerWatch watch(watching(broker.port(), {"tolvar/web-01/+/state", "tolvar/web-01/TOLVARAPP0002/notice"}));
    // The constructor returns before the connection is made, so the first state seen is
    // Connecting.
    EXPECT_EQ(watch.link().state, BrokerLinkState::Connecting);
    // The retained replay may come before the link state reads Connected, so messages are waited
    // for first.
    auto got = collect(watch, [](const auto& all) { return !all.empty(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (BrokerMessage{"tolvar/web-01/TOLVARAPP0001/state", R"({"state":"watching"})", true}));
    ASSERT_TRUE(linkBecomes(watch, BrokerLinkState::Connected));
    EXPECT_EQ(watch.link().reason, "");

    publish(broker.port(), "tolvar/web-01/TOLVARAPP0002/notice", "n1", false);
    // Matches neither filter, so only two of the three publishes arrive.
    publish(broker.port(), "tolvar/web-01/TOLVARAPP0003/notice", "other", false);
    publish(broker.port(), "tolvar/web-01/TOLVARAPP0002/state", "s2", true);
    got = collect(watch, [](const auto& all) { return all.size() >= 2; });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (BrokerMessage{"tolvar/web-01/TOLVARAPP0002/notice", "n1", false}));
    // Sent with retain, yet an already subscribed client gets it with the retained flag cleared.
    EXPECT_EQ(got[1], (BrokerMessage{"tolvar/web-01/TOLVARAPP0002/state", "s2", false})) << "live, not retained";
    // Taking the queue also clears the wake-up, so the fd is no longer readable.
    EXPECT_FALSE(readable(watch.fd(), 0ms)) << "taken: nothing waits";

    broker.stop();
    ASSERT_TRUE(linkBecomes(watch, BrokerLinkState::Lost));
    EXPECT_NE(watch.link().reason, "");
    broker.start();
    // The longer limit leaves room for the watch's reconnect delay after the broker returns.
    ASSERT_TRUE(linkBecomes(watch, BrokerLinkState::Connected, 40s));
    publish(broker.port(), "tolvar/web-01/TOLVARAPP0002/notice", "n2", false);
    got = collect(watch, [](const auto& all) { return !all.empty(); });
    // One message here shows the subscriptions were renewed on reconnect, not only the link.
    ASSERT_EQ(got.size(), 1u) << "subscribed again";
    EXPECT_EQ(got[0].payload, "n2");
}

TEST_F(BrokerWatchTest, AFullQueueDropsTheOldestAndCountsThem) {
    tolvar::testing::MqttBroker broker;
    auto settings = watching(broker.port(), {"t/#"});
    // With room for three, publishing 1 to 5 drops 1 and 2, leaving 3, 4, 5 and a count of 2.
    settings.queueLimit = 3;
    BrokerWatch watch(settings);
    ASSERT_TRUE(linkBecomes(watch, BrokerLinkState::Connected));
    for (int i = 1; i <= 5; ++i) publish(broker.port(), "t/x", std::to_string(i), false);
    // Waits on the drop count, not the fd, because the last two arrivals may not add a new
    // wake-up.
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return watch.dropped() == 2; }));
    const auto got = watch.take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].payload, "3");
    EXPECT_EQ(got[2].payload, "5");
}

// The console's remove command: the will goes for every subscriber, also
// for one that subscribes later.
TEST_F(BrokerWatchTest, ClearsARetainedMessageForEverySubscriber) {
    tolvar::testing::MqttBroker broker;
    const std::string topic = "tolvar/web-01/TOLVARAPP0001/state";
    publish(broker.port(), topic, R"({"state":"gone"})", true);
    BrokerWatch watch(watching(broker.port(), {"tolvar/web-01/+/state"}));
    // Clearing is refused while the link is not yet Connected.
    EXPECT_FALSE(watch.clearRetained(topic)) << "not connected yet";
    ASSERT_TRUE(linkBecomes(watch, BrokerLinkState::Connected));
    ASSERT_TRUE(watch.clearRetained(topic));
    // The first message is the retained replay, the second the clear: an empty payload, not
    // retained.
    const auto got = collect(watch, [](const auto& all) { return all.size() >= 2; });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (BrokerMessage{topic, "", false}));

    BrokerWatch later(watching(broker.port(), {"tolvar/web-01/+/state"}));
    ASSERT_TRUE(linkBecomes(later, BrokerLinkState::Connected));
    // A live publish on another topic gives the new watch something to receive; the first message
    // it gets is that one, not a replay of the cleared will.
    publish(broker.port(), "tolvar/web-01/TOLVARAPP0002/state", R"({"state":"watching"})", false);
    const auto seen = collect(later, [](const auto& all) { return !all.empty(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].topic, "tolvar/web-01/TOLVARAPP0002/state") << "the cleared will is not replayed";
}

TEST_F(BrokerWatchTest, ARefusedLoginAndACertificateThatDoesNotVerifyAreToldApart) {
    tolvar::testing::MqttBroker guarded("console", "secret");
    auto settings = watching(guarded.port(), {"#"});
    settings.user = "console";
    settings.password = "wrong";
    BrokerWatch refused(settings);
    ASSERT_TRUE(linkBecomes(refused, BrokerLinkState::RefusedLogin)) << refused.link().reason;
    // A wrong password ends in RefusedLogin, with the broker's refusal text as the reason.
    EXPECT_EQ(refused.link().reason, "Connection Refused: not authorised.");
    settings.password = "secret";
    BrokerWatch admitted(settings);
    EXPECT_TRUE(linkBecomes(admitted, BrokerLinkState::Connected)) << admitted.link().reason;

    tolvar::testing::MqttBroker tls({}, {}, true);
    auto untrusted = watching(tls.port(), {"#"});
    untrusted.endpoint.tls = true;
    BrokerWatch unverified(untrusted);
    // The watch has no way to trust this broker's certificate, so the handshake fails with a state
    // of its own, not RefusedLogin.
    ASSERT_TRUE(linkBecomes(unverified, BrokerLinkState::CertificateNotVerified)) << unverified.link().reason;
    EXPECT_NE(unverified.link().reason.find("certificate verify failed"), std::string::npos);

    auto remote = watching(1883, {"#"});
    remote.endpoint.host = "broker.example.jp";
    remote.user = "console";
    // Checked in the constructor: a user with plain TCP to a host other than loopback throws
    // before any connection.
    EXPECT_THROW(BrokerWatch{remote}, std::runtime_error) << "no password in the clear to another machine";
}

}  // namespace
}  // namespace tolvar::channel
