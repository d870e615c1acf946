// Watchers that start after the engines, on a broker that keeps no retained
// messages: the console's table and the page's fleet ask the engines for
// their states and show them all, and the engines answer without a storm.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "channel/mqtt/rebirth.h"
#include "channel/mqtt/remote_servers.h"
#include "console/core/remote_applications.h"
#include "monitor/core/broker_link.h"
#include "monitor/web/fleet_feed.h"
#include "platform/unique_fd.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/wait_for.h"

namespace tolvar::web {
namespace {

using namespace std::chrono_literals;
using tolvar::testing::waitFor;

constexpr int kEngines = 50;

std::string notifyIdOf(int index) {
    char id[24];
    std::snprintf(id, sizeof id, "TOLVARAPP%04d", index + 1);
    return id;
}

// The engines of machine web-02, each a broker link as Pingra has, driven by
// one loop on a thread of its own.
class Engines {
public:
    // Every link shares the one settings value, and each sends its own engine's state JSON as its
    // will; the log callback runs on the loop thread, so its counters sit behind the mutex.
    explicit Engines(const std::string& url) {
        const settings::Broker settings{url, "", "", "", "tolvar", "web-02"};
        const auto log = [this](const std::string& text, bool) {
            std::lock_guard lock(mutex_);
            // Counts journal lines that report a completed connection to the broker; the test
            // waits for one per engine.
            if (text.find("MQTT ﾌﾞﾛｰｶに") != std::string::npos && text.find("接続しました") != std::string::npos) ++connects_;
            // Counts journal lines mentioning retain; the test expects exactly one per engine,
            // after the broker refused the retained will and the link reconnected without it.
            if (text.find("retain") != std::string::npos) ++withoutRetain_;
        };
        for (int i = 0; i < kEngines; ++i) {
            channel::EngineStatus state;
            state.state = channel::EngineRunState::Watching;
            state.id = notifyIdOf(i);
            state.machine = "web-02";
            state.application = "受注 " + std::to_string(i + 1);
            links_.push_back(monitor::BrokerLink::start(settings, state.id, log, {}, monitor::SteadyClock::now(),
                                                        channel::engineWillJson(state)));
            // The state is handed over before the loop thread exists, so it goes out once the loop
            // services the link.
            links_.back()->publishState(channel::engineStatusJson(state, std::chrono::system_clock::now()));
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Engines() {
        const std::uint64_t one = 1;
        // Waking the eventfd makes poll return with POLLIN on the stop entry, which ends run() so
        // the join can finish.
        [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    std::size_t connects() {
        std::lock_guard lock(mutex_);
        return connects_;
    }
    std::size_t withoutRetain() {
        std::lock_guard lock(mutex_);
        return withoutRetain_;
    }

private:
    void run() {
        for (;;) {
            // The stop descriptor is kept at index 0, so link i's entry is at i + 1, which the
            // service loop below relies on.
            std::vector<pollfd> fds{{stop_.get(), POLLIN, 0}};
            std::optional<monitor::TimePoint> deadline;
            for (const auto& link : links_) {
                fds.push_back(link->pollEntry());
                // Keeps the earliest deadline across all links; links without one do not shorten
                // the wait.
                if (const auto next = link->nextDeadline()) deadline = deadline ? std::min(*deadline, *next) : *next;
            }
            int timeout = -1;
            if (deadline) {
                // Rounding up keeps poll from waking just before the deadline: 2.3 ms left gives a
                // 3 ms timeout, while a passed deadline clamps to 0. With no deadline at all, the
                // timeout stays -1 and poll waits for activity only.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - monitor::SteadyClock::now());
                timeout = static_cast<int>(std::max<long long>(0, left.count()));
            }
            ::poll(fds.data(), fds.size(), timeout);
            if (fds[0].revents & POLLIN) return;
            // Every link is serviced on each pass, even with no events, so its deadline-driven
            // work runs when the timeout expires.
            for (std::size_t i = 0; i < links_.size(); ++i) links_[i]->service(fds[i + 1].revents, monitor::SteadyClock::now());
        }
    }

    std::vector<std::unique_ptr<monitor::BrokerLink>> links_;
    const UniqueFd stop_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::mutex mutex_;
    std::size_t connects_ = 0, withoutRetain_ = 0;
    std::thread thread_;
};

// The console's table of the watched servers, fed by its watch of the broker.
class ConsoleTable {
public:
    explicit ConsoleTable(const settings::Broker& server) : table_({server}) {
        auto settings = brokerSettingsOf(server, {stateTopicFilter(server)});
        // Besides the state filter, the watch gets the server's rebirth topic, which is how it can
        // ask running engines for their states on a broker that holds none.
        settings.rebirthTopics = {rebirthTopic(server)};
        watch_.emplace(std::move(settings));
    }
    std::size_t applications() {
        // Drains every queued message into row 0, the table's only server, before refreshing the
        // link and counting.
        for (const auto& message : watch_->take()) table_.apply(0, message);
        table_.setLink(0, watch_->link());
        std::size_t count = 0;
        // Only rows that both carry a state and are marked known count as shown.
        for (const auto& row : table_.rows()) count += row.state && row.known ? 1 : 0;
        return count;
    }

private:
    console::RemoteApplications table_;
    std::optional<channel::BrokerWatch> watch_;
};

TEST(FleetRebirth, WatchersStartedAfterTheEnginesShowThemAllOnABrokerWithoutRetainedMessages) {
    if (!tolvar::testing::mosquittoInstalled()) GTEST_SKIP() << "no mosquitto";
    // The broker is set up to refuse retained messages, so late watchers can only learn states by
    // asking.
    tolvar::testing::MqttBroker broker({}, {}, false, {}, "retain_available false\n");
    // Records every message on the broker; its count is the baseline for the answer checks below.
    tolvar::testing::MqttSubscriber answers(broker.port());
    Engines engines(broker.url());
    // Refused with their retained wills, they connect again without.
    ASSERT_TRUE(waitFor([&] { return engines.connects() == kEngines; }, 60s)) << engines.connects();
    EXPECT_EQ(engines.withoutRetain(), static_cast<std::size_t>(kEngines)) << "journaled once each";
    // The engines' first states must reach the subscriber before the baseline below is taken.
    ASSERT_TRUE(waitFor([&] { return answers.count() >= static_cast<std::size_t>(kEngines); }, 30s));

    const settings::Broker server{broker.url(), "", "", "", "tolvar", "web-02"};
    // Answers after this index include those to the watchers' own requests and count toward the
    // rate bound.
    const std::size_t before = answers.count();
    const auto started = std::chrono::steady_clock::now();
    ConsoleTable console(server);
    FleetFeed page({server}, "web-01", FleetFeed::Notices::Ignored, [](const std::string&) {},
                   [] { return std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count(); });
    const auto shown = [&] {
        const auto fleet = page.current();
        std::size_t known = 0;
        for (const auto& app : fleet->apps) known += app->engine.state == channel::EngineRunState::Watching ? 1 : 0;
        return known;
    };
    // The engines answer within a few seconds; the bound is one a loaded machine keeps.
    EXPECT_TRUE(waitFor([&] { return console.applications() == kEngines; }, 30s)) << console.applications();
    EXPECT_TRUE(waitFor([&] { return shown() == kEngines; }, 30s)) << shown();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "all " << kEngines << " shown by both after " << took.count() << " ms\n";

    // Many requests at once: each engine answers, at most once a few seconds.
    const std::size_t requested = answers.count();
    // Twenty unretained rebirth requests in a burst test that the engines throttle their answers
    // rather than reply to each.
    for (int i = 0; i < 20; ++i) tolvar::testing::publish(broker.port(), rebirthTopic(server), channel::kRebirthRequest, false);
    // Tallies the messages on each /state topic from index from onward.
    const auto answeredSince = [&](std::size_t from) {
        std::map<std::string, int> answered;
        const auto all = answers.messages();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].topic.ends_with("/state")) ++answered[all[i].topic];
        return answered;
    };
    EXPECT_TRUE(waitFor([&] { return answeredSince(requested).size() == kEngines; }, 30s));
    const auto window = std::chrono::steady_clock::now() - started;
    // Two answers may fall into a window of any length, as its ends may cut two gaps.
    const int bound = 2 + static_cast<int>(window / 3s);
    // For example, a 10 s window gives 10 / 3 s = 3 by integer division, so each engine may answer
    // at most 5 times since the baseline.
    const auto answered = answeredSince(before);
    for (const auto& [topic, count] : answered) EXPECT_LE(count, bound) << topic;
}

}  // namespace
}  // namespace tolvar::web
