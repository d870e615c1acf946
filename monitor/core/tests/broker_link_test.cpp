/*
 * Checks the link to an MQTT broker against a real mosquitto broker started for each test. It
 * covers the retained state, notices that are not retained, the last will left by an unclean end,
 * reconnects, refused logins, TLS verification, heartbeats and settings refused at start. LinkLoop
 * runs each link on a thread of its own as the engine's loop would, polling the link's descriptor
 * beside an eventfd, and hands every test call to that thread so the link is only driven there.
 * The fixture records each journal line with an "I " or "E " prefix, so tests can wait for lines
 * and count them. CallsOnTheirOwnThread bounds calls that must return without any answer from the
 * broker.
 */
#include "monitor/core/broker_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "monitor/core/counted_lines.h"
#include "platform/unique_fd.h"
#include "tests/support/loopback.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::monitor {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::MqttBroker;
using tolvar::testing::MqttSubscriber;
using tolvar::testing::publish;

// add returns how many lines to journal at that moment: the first comes at once, then nothing
// until a minute after the last report, when it returns the count gathered since. Traced: 0 s
// gives 1; 1 s, 30 s and 59 s are counted silently; 60 s gives 4 (1 s, 30 s, 59 s, 60 s); 61 s
// gives 0; 300 s gives 2 (61 s and 300 s).
TEST(CountedLines, TheFirstAtOnceThenALineAMinuteWithTheCountSinceTheLast) {
    CountedLines lines;
    const TimePoint start{};
    // Each step gives an offset from the start and the count add must return there.
    struct Step {
        std::chrono::seconds at;
        std::size_t said;
    } steps[] = {{0s, 1}, {1s, 0}, {30s, 0}, {59s, 0}, {60s, 4}, {61s, 0}, {300s, 2}, {301s, 0}};
    for (const Step& step : steps) EXPECT_EQ(lines.add(start + step.at), step.said) << step.at.count() << " s";
}

// The broker's own log, beside its configuration (mosquitto -c FOLDER/mosquitto.conf).
std::string brokerLog(const MqttBroker& broker) {
    // /proc/PID/cmdline holds the broker's arguments separated by NUL bytes.
    std::ifstream in("/proc/" + std::to_string(broker.pid()) + "/cmdline", std::ios::binary);
    std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto config = commandLine.find("/mosquitto.conf");
    // A missing config argument gives an empty log, so occurrences counts 0 and the caller keeps
    // waiting.
    if (config == std::string::npos) return {};
    // The argument starts after the NUL before "/mosquitto.conf". If it is the first argument,
    // rfind returns npos and the unsigned +1 wraps to 0, the start of the text.
    const auto folderStart = commandLine.rfind('\0', config) + 1;
    // The folder is the text between the argument's start and "/mosquitto.conf"; the log sits in
    // that same folder.
    return tolvar::testing::readBytes(commandLine.substr(folderStart, config - folderStart) + "/mosquitto.log");
}

// Counts matches that do not overlap, because each search resumes after the previous match: "aaaa"
// holds "aa" twice.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Drives a link as the engine's loop does, on a thread of its own; the
// test's calls are run on that thread between two polls.
class LinkLoop {
public:
    // The thread starts only for a real link. start returns null for settings it refuses, so such
    // a LinkLoop tests false and reset does nothing.
    explicit LinkLoop(std::unique_ptr<BrokerLink> link) : link_(std::move(link)) {
        if (link_) thread_ = std::thread([this] { run(); });
    }
    ~LinkLoop() { reset(); }
    explicit operator bool() const { return link_ != nullptr; }
    std::string stateTopic() const { return link_->stateTopic(); }

    void publishState(const std::string& json) {
        // The lambda captures json by reference, which holds because call blocks until the loop
        // thread has run it.
        call([&] { link_->publishState(json); });
    }
    void publishNotice(const std::string& json) {
        call([&] { link_->publishNotice(json); });
    }
    void stop(const std::string& json) {
        call([&] { link_->stop(json); });
    }
    // Ends the loop and drops the link, as a killed engine's end does.
    void reset() {
        // Returns at once when no thread runs or reset has already run, so the destructor can
        // follow an explicit reset.
        if (!thread_.joinable()) return;
        // done_ is set on the loop thread itself, between two polls; run then skips service and
        // leaves its loop.
        call([&] { done_ = true; });
        thread_.join();
        // The link is dropped only after the join, and without stop, so no disconnect is sent and
        // the broker publishes the last will.
        link_.reset();
    }

private:
    // Hands a task to the loop thread and blocks until it has run. The pointer stored in task_
    // refers to the caller's frame and stays valid only because of this wait.
    void call(const std::function<void()>& task) {
        std::unique_lock lock(mutex_);
        task_ = &task;
        const std::uint64_t one = 1;
        (void)::write(wake_.get(), &one, sizeof one);
        // The wait releases the mutex so that run can take it, and returns once run has cleared
        // task_.
        ran_.wait(lock, [&] { return task_ == nullptr; });
    }

    void run() {
        while (!done_) {
            // The link's own entry comes first; the second entry wakes the loop for a handed-over
            // task.
            pollfd fds[2] = {link_->pollEntry(), {wake_.get(), POLLIN, 0}};
            int timeout = -1;
            // With no deadline the timeout stays -1, so poll waits until either descriptor is
            // ready.
            if (const auto deadline = link_->nextDeadline()) {
                // Rounding up keeps poll from waking just before the deadline and spinning: 2.3 ms
                // left gives 3 ms. A deadline already past gives 0 after the clamp.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
                timeout = static_cast<int>(std::max<long long>(0, left.count()));
            }
            ::poll(fds, 2, timeout);
            // The eventfd is non-blocking, and reading it resets its counter, so several writes
            // still wake the loop only once.
            if (fds[1].revents) {
                std::uint64_t count;
                (void)::read(wake_.get(), &count, sizeof count);
                // The task runs and task_ is cleared under the mutex, so call's wait sees the
                // change.
                std::lock_guard lock(mutex_);
                (*task_)();
                task_ = nullptr;
                ran_.notify_all();
            }
            // service runs after every wake, whether from I/O, a deadline or a handed-over task,
            // and gets the revents of the link's descriptor.
            if (!done_) link_->service(fds[0].revents, SteadyClock::now());
        }
    }

    std::unique_ptr<BrokerLink> link_;
    // The eventfd is the loop's wake-up channel; it is non-blocking, so a read never stalls.
    const UniqueFd wake_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::mutex mutex_;
    std::condition_variable ran_;
    const std::function<void()>* task_ = nullptr;
    bool done_ = false;  // the loop's own
    std::thread thread_;
};

// Calls on a thread of their own, for a test that shows they end without an
// answer from the broker: the bound is one a loaded machine keeps, as only
// waiting for the broker for good is the fault.
class CallsOnTheirOwnThread {
public:
    // The calls run on a new thread, which sets returned_ once they all come back.
    explicit CallsOnTheirOwnThread(std::function<void()> calls)
        : thread_([this, calls = std::move(calls)] {
              calls();
              returned_ = true;
          }) {}
    // The join means a test whose calls never return blocks here. ASilentBrokerHoldsUpNothing
    // therefore closes the accepted socket before this runs.
    ~CallsOnTheirOwnThread() { thread_.join(); }
    // Waits at most 20 s for the flag.
    bool returned() { return tolvar::testing::waitFor([this] { return returned_.load(); }, 20s); }

private:
    std::atomic<bool> returned_{false};
    std::thread thread_;
};

class BrokerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    }
    // The link may journal from its loop thread while the test reads lines_, so both sides take
    // the mutex.
    BrokerLink::Log recorder() {
        return [this](const std::string& text, bool error) {
            std::lock_guard lock(mutex_);
            lines_.push_back((error ? "E " : "I ") + text);
        };
    }
    bool logged(const std::string& part) { return loggedLines(part) > 0; }
    // Counts lines that contain part anywhere, prefix included, so "E ..." matches only errors.
    std::size_t loggedLines(const std::string& part) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        }));
    }
    // Only the url, the prefix and the machine are set. With the id, the last two make topics such
    // as kState.
    Broker settingsFor(const std::string& url) { return {url, "", "", "", "tolvar", "web-01"}; }
    std::unique_ptr<BrokerLink> start(const Broker& settings, const std::string& id = "TOLVARAPP0001",
                                      BrokerLink::OnAlive onAlive = {}) {
        // The start time is passed in, and the link's first deadline is counted from it.
        return BrokerLink::start(settings, id, recorder(), std::move(onAlive), SteadyClock::now());
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Topics are prefix/machine/id/leaf, for the fixture's settings and the default id.
constexpr const char* kState = "tolvar/web-01/TOLVARAPP0001/state";
constexpr const char* kNotice = "tolvar/web-01/TOLVARAPP0001/notice";
constexpr const char* kAlive = "tolvar/web-01/TOLVARAPP0001/alive";

TEST_F(BrokerLinkTest, RetainedStateNoticesAndTheLastWill) {
    MqttBroker broker;
    LinkLoop publisher(start(settingsFor(broker.url())));
    ASSERT_TRUE(publisher);
    EXPECT_EQ(publisher.stateTopic(), kState);
    // The state is published before any connection is known, so the link must hold it until it
    // connects.
    publisher.publishState(R"({"state":"watching"})");
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("I MQTT ﾌﾞﾛｰｶに接続しました"); }));

    // One that subscribes later still gets the state; a notice goes to whoever listens.
    MqttSubscriber subscriber(broker.port());
    // Passes only because the broker kept the state as retained for a subscriber that came later.
    const auto state = subscriber.waitFor(kState, "watching");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->retained);
    // Counting first lets the notice wait skip messages already seen.
    const std::size_t before = subscriber.count();
    publisher.publishNotice(R"({"kind":"coded","code":3})");
    const auto notice = subscriber.waitFor(kNotice, R"("code":3)", before);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->retained);

    publisher.reset();  // ends without a disconnect, as a killed engine does
    // The payload is the last will, published by the broker once the link vanishes without a
    // disconnect.
    EXPECT_TRUE(subscriber.waitFor(kState, R"({"state":"gone"})"));
}

TEST_F(BrokerLinkTest, StopPublishesTheFinalStateAndNoWill) {
    MqttBroker broker;
    MqttSubscriber subscriber(broker.port());
    LinkLoop publisher(start(settingsFor(broker.url())));
    publisher.publishState(R"({"state":"watching"})");
    ASSERT_TRUE(subscriber.waitFor(kState, "watching"));
    // stop sends the final state.
    publisher.stop(R"({"state":"stopped"})");
    // The broker acknowledged it before stop returned; the subscriber may read it a moment later.
    EXPECT_TRUE(subscriber.waitFor(kState, "stopped"));
    publisher.reset();
    // Gives the broker time to publish a will, if one had been left, before checking that none
    // came.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(subscriber.find(kState, "gone"));
}

TEST_F(BrokerLinkTest, TheLatestStateGoesOutAgainWhenTheBrokerIsBack) {
    MqttBroker broker;
    LinkLoop publisher(start(settingsFor(broker.url())));
    publisher.publishState(R"({"state":"watching"})");
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("に接続しました"); }));
    // With the broker gone, the link should journal an error line for the lost connection.
    broker.stop();
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("E MQTT ﾌﾞﾛｰｶとの接続が切れました"); }));

    // Neither waits for the broker; the notice is dropped, the latest state kept.
    CallsOnTheirOwnThread calls([&] {
        publisher.publishState(R"({"state":"hung"})");
        publisher.publishNotice(R"({"kind":"coded","code":3})");
        publisher.publishState(R"({"state":"restart_pending"})");
    });
    EXPECT_TRUE(calls.returned()) << "they waited for the broker";

    broker.start();  // a broker without persistence: it lost the retained state
    MqttSubscriber subscriber(broker.port());
    // The long bound allows for the link's reconnect delay. Only the latest state, kept by the
    // link, may reach the restarted broker.
    EXPECT_TRUE(subscriber.waitFor(kState, "restart_pending", 0, 40s));
    EXPECT_FALSE(subscriber.find(kNotice, "code"));
    EXPECT_FALSE(subscriber.find(kState, "hung"));
    EXPECT_TRUE(logged("I MQTT ﾌﾞﾛｰｶに再接続しました"));
}

TEST_F(BrokerLinkTest, LoginAndItsRefusal) {
    // This broker accepts only the given user and password.
    MqttBroker broker("engine", "s3cret");
    tolvar::testing::TempDir dir;
    const std::string passwordFile = dir.file("mqtt-password");
    Broker settings = settingsFor(broker.url());
    settings.user = "engine";
    settings.passwordFile = passwordFile;

    tolvar::testing::writeBytes(passwordFile, "s3cret\n");
    ::chmod(passwordFile.c_str(), 0644);
    EXPECT_FALSE(start(settings, "TOLVARAPP0001"));
    EXPECT_TRUE(logged("E MqttPasswordFile を使えないため")) << "readable by others";

    // Nobody writes to it: the engine would wait in its open for good.
    Broker fromFifo = settings;
    fromFifo.passwordFile = dir.file("fifo");
    // The FIFO is created, and nothing ever writes to it.
    ASSERT_EQ(::mkfifo(fromFifo.passwordFile.c_str(), 0600), 0);
    // start refuses it from its type and never opens it, so it returns at once.
    EXPECT_FALSE(start(fromFifo, "TOLVARAPP0001"));
    EXPECT_TRUE(logged("E MqttPasswordFile を使えないため、MQTT に発行しません: the password file " + fromFifo.passwordFile +
                       " is a FIFO; it must be a regular file"));

    ::chmod(passwordFile.c_str(), 0600);
    MqttSubscriber subscriber(broker.port());  // anonymous: refused, sees nothing
    LinkLoop publisher(start(settings));
    ASSERT_TRUE(publisher);
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("I MQTT ﾌﾞﾛｰｶに接続しました"); }));

    // The file is read again at each start. A wrong password still gives a link, because the
    // refusal only comes back from the broker.
    tolvar::testing::writeBytes(passwordFile, "wrong\n");
    LinkLoop refused(start(settings, "TOLVARAPP0002"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return logged("E MQTT ﾌﾞﾛｰｶが接続を拒否しました: "); }));

    settings.url = "mqtt://192.0.2.1:1883";
    EXPECT_FALSE(start(settings, "TOLVARAPP0003"));
    EXPECT_TRUE(logged("E mqtt:// ではﾊﾟｽﾜｰﾄﾞが読める形で")) << "no password in plain text across the network";
}

TEST_F(BrokerLinkTest, ARefusedLoginIsJournaledOnceHoweverOftenItIsTriedAgain) {
    MqttBroker broker("engine", "s3cret");
    tolvar::testing::TempDir dir;
    Broker settings = settingsFor(broker.url());
    settings.user = "engine";
    settings.passwordFile = dir.file("mqtt-password");
    tolvar::testing::writeBytes(settings.passwordFile, "wrong\n");
    ::chmod(settings.passwordFile.c_str(), 0600);
    // The login fails each time the link connects, and the link keeps trying.
    LinkLoop publisher(start(settings));
    ASSERT_TRUE(publisher);
    // The broker's log counts the tries.
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return occurrences(brokerLog(broker), "not authorised") >= 3; }, 60s))
        << brokerLog(broker);
    // However many tries there were, the journal holds one refusal line.
    EXPECT_EQ(loggedLines("E MQTT ﾌﾞﾛｰｶが接続を拒否しました: "), 1u);
    EXPECT_EQ(loggedLines("接続が切れました"), 0u) << "there was no connection to lose";
}

TEST_F(BrokerLinkTest, ARetainedHeartbeatIsDroppedAtEverySubscribeAndJournaledAtMostOnceAMinute) {
    MqttBroker broker;
    // Published as retained before the link exists, so the broker replays it when the link
    // subscribes.
    publish(broker.port(), kAlive, "retained beat", true);
    std::mutex beatsMutex;
    std::vector<std::string> beats;
    const auto beatSeen = [&](const std::string& payload) {
        std::lock_guard lock(beatsMutex);
        return std::find(beats.begin(), beats.end(), payload) != beats.end();
    };
    // onAlive receives each heartbeat payload the link accepts.
    LinkLoop publisher(start(settingsFor(broker.url()), "TOLVARAPP0001", [&](std::string payload) {
        std::lock_guard lock(beatsMutex);
        beats.push_back(std::move(payload));
    }));
    ASSERT_TRUE(publisher);
    const std::string dropped = "E MQTT の alive ﾄﾋﾟｯｸに保持されていたﾒｯｾｰｼﾞ (retain) をﾊｰﾄﾋﾞｰﾄとせず破棄しました: ";
    // The first drop is journaled at once with its count of 1.
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged(dropped + "1 件"); }));
    // A live one after the subscription is taken.
    ASSERT_TRUE(tolvar::testing::waitFor([&] {
        publish(broker.port(), kAlive, "live beat 1", false);
        return tolvar::testing::waitFor([&] { return beatSeen("live beat 1"); }, 500ms);
    }));

    // Another client takes the engine's client id: the engine connects and subscribes again, and the broker replays.
    publish(broker.port(), "elsewhere", "x", false, "tolvar/web-01/TOLVARAPP0001");
    ASSERT_TRUE(tolvar::testing::waitFor([&] { return logged("I MQTT ﾌﾞﾛｰｶに再接続しました"); }, 30s));
    ASSERT_TRUE(tolvar::testing::waitFor([&] {
        publish(broker.port(), kAlive, "live beat 2", false);
        return tolvar::testing::waitFor([&] { return beatSeen("live beat 2"); }, 500ms);
    }));
    // The retained beat never reached onAlive, at either subscribe.
    EXPECT_FALSE(beatSeen("retained beat"));
    EXPECT_EQ(loggedLines(dropped), 1u) << "the second drop waits for a line after the minute";
}

// The handshake runs on the loop as a part of its reads and writes.
TEST_F(BrokerLinkTest, TlsVerifiesTheBrokerAgainstTheCaFileOrTheSystem) {
    // The third argument makes the broker speak TLS only.
    MqttBroker broker({}, {}, true);
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.port());
    {
        LinkLoop untrusted(start(settingsFor(url)));
        ASSERT_TRUE(untrusted);
        untrusted.publishState(R"({"state":"watching"})");
        // The link must journal the TLS library's verification error and never report a
        // connection.
        EXPECT_TRUE(tolvar::testing::waitFor([&] { return logged("certificate verify failed"); }, 10s));
        EXPECT_FALSE(logged("に接続しました"));
    }
    Broker trusting = settingsFor(url);
    // Trusting the broker's own certificate as the CA lets verification pass. The second id keeps
    // the two clients apart.
    trusting.caFile = broker.certificateFile();
    LinkLoop trusted(start(trusting, "TOLVARAPP0002"));
    ASSERT_TRUE(trusted);
    trusted.publishState(R"({"state":"watching"})");
    EXPECT_TRUE(tolvar::testing::waitFor([&] { return logged("I MQTT ﾌﾞﾛｰｶに接続しました"); }, 10s));
}

// A broker that takes the connection and never answers, like one whose name
// takes long to look up, holds up neither the start nor the calls nor the stop.
TEST_F(BrokerLinkTest, ASilentBrokerHoldsUpNothing) {
    int port = 0;
    // The socket listens but is only accepted below, and nothing is ever written to it.
    const UniqueFd silent(tolvar::testing::openLoopbackSocket(true, port));
    for (const std::string scheme : {"mqtt", "mqtts"}) {
        LinkLoop link(start(settingsFor(scheme + "://127.0.0.1:" + std::to_string(port))));
        ASSERT_TRUE(link) << scheme;
        pollfd waiting{silent.get(), POLLIN, 0};
        // Waits up to 10 s for the link's connection attempt to arrive.
        ASSERT_EQ(::poll(&waiting, 1, 10000), 1) << scheme << ": the link connects";
        UniqueFd taken(::accept(silent.get(), nullptr, nullptr));  // and is never answered
        // The stop and the drop of the link run here too, so every step is bounded.
        CallsOnTheirOwnThread calls([&] {
            link.publishState(R"({"state":"watching"})");
            link.publishNotice(R"({"kind":"coded","code":3})");
            link.stop(R"({"state":"stopped"})");
            link.reset();
        });
        const bool returned = calls.returned();
        EXPECT_TRUE(returned) << scheme;
        if (!returned) taken.reset();  // lets them end, so that the test does not hang
    }
}

TEST_F(BrokerLinkTest, RefusesSettingsItCannotUse) {
    // '#' and '+' are MQTT wildcards and '/' separates topic levels, so none may appear in the
    // prefix or the machine.
    for (auto [prefix, machine] : {std::pair{"tolvar/#", "web-01"}, {"tolvar", "web/01"}, {"tolvar", "web+"}}) {
        // Port 1 is never reached, because these settings are refused at start.
        Broker settings = settingsFor("mqtt://127.0.0.1:1");
        settings.prefix = prefix;
        settings.machine = machine;
        EXPECT_FALSE(start(settings, "TOLVARAPP0001")) << prefix << " " << machine;
    }
    // Only mqtt and mqtts schemes are taken; this one is refused with a line about MqttUrl.
    EXPECT_FALSE(start(settingsFor("tcp://127.0.0.1:1"), "TOLVARAPP0001"));
    EXPECT_TRUE(logged("E MqttUrl は"));

    // Nobody writes to it: libmosquitto's open would wait for good.
    tolvar::testing::TempDir dir;
    Broker fromFifo = settingsFor("mqtts://127.0.0.1:1");
    fromFifo.caFile = dir.file("ca-fifo");
    ASSERT_EQ(::mkfifo(fromFifo.caFile.c_str(), 0600), 0);
    EXPECT_FALSE(start(fromFifo));
    // The CA file is refused from its type, before anything opens it.
    EXPECT_TRUE(logged("E MqttCaFile を使えないため、MQTT に発行しません: " + fromFifo.caFile + " is not a regular file"));
}

}  // namespace
}  // namespace tolvar::monitor
