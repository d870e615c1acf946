/*
 * Feeds the fleet's state from its brokers on a thread of its own. The constructor groups the
 * machines by broker URL, user, password file and CA file into one BrokerWatch each; the thread
 * polls their descriptors together with an eventfd that the destructor writes to stop it. Messages
 * go into the fleet, and snapshots of it are published behind a mutex as immutable shared objects
 * that readers keep as long as they need. Cursors join a per-run id and a snapshot version.
 */
#include "monitor/web/fleet_feed.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <stdexcept>
#include <system_error>
#include <tuple>

namespace tolvar::web {

namespace {
// Every retained state of a large fleet comes at once at a connect; the feed
// takes them as they come, so the queue only bridges a moment.
constexpr std::size_t kQueueLimit = 200000;
}  // namespace

// One broker connection, the servers whose states it carries, and how many dropped messages have
// been logged so far.
struct FleetFeed::Watch {
    std::unique_ptr<channel::BrokerWatch> broker;
    std::vector<std::size_t> servers;  // indexes in the fleet's servers
    std::size_t droppedSeen = 0;
};

FleetFeed::FleetFeed(std::vector<settings::Broker> servers, const std::string& localMachine, Notices notices, Log log,
                     Now now, std::chrono::milliseconds publishEvery)
    : fleet_(std::move(servers), localMachine),
      log_(std::move(log)),
      now_(std::move(now)),
      publishEvery_(publishEvery),
      run_(std::to_string(std::chrono::system_clock::now().time_since_epoch().count())),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake_.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    const auto& list = fleet_.servers();
    machineCount_ = list.size();
    // The machines behind one broker and login share its connection.
    std::map<std::tuple<std::string, std::string, std::string, std::string>, std::vector<std::size_t>> brokers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A server whose settings fail the check is marked with its problem and gets no watch.
        if (std::string problem = checkRemoteServer(list[i]); !problem.empty()) {
            log_("cannot watch the machine " + list[i].machine + ": " + problem);
            fleet_.setProblem(i, std::move(problem));
            continue;
        }
        brokers[{list[i].url, list[i].user, list[i].passwordFile, list[i].caFile}].push_back(i);
    }
    for (auto& [broker, indexes] : brokers) {
        std::vector<std::string> topics, rebirths;
        for (std::size_t i : indexes) {
            topics.push_back(stateTopicFilter(list[i]));
            // Notice topics are subscribed only when notices are followed.
            if (notices == Notices::Followed) topics.push_back(noticeTopic(list[i], "+"));
            rebirths.push_back(rebirthTopic(list[i]));
        }
        try {
            auto settings = brokerSettingsOf(list[indexes.front()], std::move(topics));
            settings.queueLimit = kQueueLimit;
            settings.rebirthTopics = std::move(rebirths);
            watches_.push_back(std::make_unique<Watch>(
                Watch{std::make_unique<channel::BrokerWatch>(std::move(settings)), std::move(indexes), 0}));
        } catch (const std::runtime_error& error) {
            // A broker that cannot be set up marks each of its servers with the error; the other
            // brokers still run.
            log_("cannot watch the broker " + std::get<0>(broker) + ": " + error.what());
            for (std::size_t i : indexes) fleet_.setProblem(i, error.what());
        }
    }
    // The first snapshot exists before the thread starts, so current never returns null; the
    // thread starts last, once watches_ is complete.
    snapshot_ = std::make_shared<const FleetSnapshot>(fleet_.snapshot());
    thread_ = std::thread([this] { run(); });
}

FleetFeed::~FleetFeed() {
    const std::uint64_t one = 1;
    // Wakes the thread's poll; join then waits until run returns, before any member is destroyed.
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

std::shared_ptr<const FleetSnapshot> FleetFeed::current() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

std::string FleetFeed::cursor(const FleetSnapshot& snapshot) const {
    return run_ + "." + std::to_string(snapshot.version);
}

std::uint64_t FleetFeed::versionOf(std::string_view cursor) const {
    // Run "123" with cursor "123.7" gives 7 while the current version is 7 or more, and 0 when it
    // is 5; another run's prefix or trailing text also gives 0.
    if (!cursor.starts_with(run_ + ".")) return 0;
    cursor.remove_prefix(run_.size() + 1);
    std::uint64_t version = 0;
    const auto [end, error] = std::from_chars(cursor.data(), cursor.data() + cursor.size(), version);
    if (error != std::errc() || end != cursor.data() + cursor.size()) return 0;
    // Not yet published: a cursor made up.
    return version <= current()->version ? version : 0;
}

void FleetFeed::publish() {
    // Built outside the lock, so readers of current wait only for the pointer swap.
    auto next = std::make_shared<const FleetSnapshot>(fleet_.snapshot());
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(next);
}

void FleetFeed::run() {
    // fds[0] is the wake descriptor, and fds[w + 1] is the broker of watches_[w].
    std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}};
    for (const auto& watch : watches_) fds.push_back({watch->broker->fd(), POLLIN, 0});
    std::uint64_t published = fleet_.version();
    auto publishAt = std::chrono::steady_clock::now();
    std::size_t refusedSeen = 0;
    auto refusedLogAt = std::chrono::steady_clock::now();
    for (;;) {
        // With nothing to publish, poll waits with no limit; with changes pending it waits until
        // publishAt, never less than 0.
        int timeout = -1;
        const bool pending = fleet_.version() != published;
        if (pending) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(publishAt - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        // A stop returns before any broker is read.
        if (ready > 0 && (fds[0].revents & POLLIN)) return;
        // A ready of 0 (the timeout) or below skips the reading.
        for (std::size_t w = 0; ready > 0 && w < watches_.size(); ++w) {
            if (!(fds[w + 1].revents & POLLIN)) continue;
            Watch& watch = *watches_[w];
            const std::int64_t now = now_();
            for (const channel::BrokerMessage& message : watch.broker->take()) fleet_.apply(message, now);
            const channel::BrokerLink link = watch.broker->link();
            // Each of the watch's servers gets the broker's link state once its messages are
            // applied.
            for (std::size_t i : watch.servers) fleet_.setLink(i, link);
            // Only the drops that came since the last log line are reported.
            if (const std::size_t dropped = watch.broker->dropped(); dropped != watch.droppedSeen) {
                log_("the broker " + fleet_.servers()[watch.servers.front()].url + " sent more than could be kept: " +
                     std::to_string(dropped - watch.droppedSeen) + " messages dropped");
                watch.droppedSeen = dropped;
            }
        }
        // At most once a minute: a hostile publisher must not fill the journal either.
        if (fleet_.refused() != refusedSeen && std::chrono::steady_clock::now() >= refusedLogAt) {
            refusedLogAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            log_("refused " + std::to_string(fleet_.refused() - refusedSeen) +
                 " states of other machines: larger than 64 KiB, or beyond the rows and bytes kept");
            refusedSeen = fleet_.refused();
        }
        // The first change after a quiet time goes out at once, the next ones together.
        const auto now = std::chrono::steady_clock::now();
        // With publishEvery at 500 ms: after a quiet spell publishAt has passed, so the first
        // change goes out in the same pass; changes in the next 500 ms stay pending and go out
        // together.
        if (fleet_.version() != published && now >= publishAt) {
            publish();
            published = fleet_.version();
            publishAt = now + publishEvery_;
        }
    }
}

}  // namespace tolvar::web
