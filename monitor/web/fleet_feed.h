#pragma once
// The other machines as they change: a thread of its own follows the brokers
// of the machine's servers list (one connection per broker and login, with a
// state topic filter per machine, and a notice one where they are followed)
// and publishes a new snapshot of the fleet at most every publishEvery, so
// that a burst of messages (every retained state at a connect) costs one
// snapshot, not one per message.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "monitor/web/remote_fleet.h"
#include "platform/unique_fd.h"

namespace tolvar::web {

class FleetFeed {
public:
    using Log = std::function<void(const std::string& line)>;
    using Now = std::function<std::int64_t()>;  // Unix seconds

    // Whether the machines' notices are subscribed to as well: only where
    // someone may read them (a server with users).
    enum class Notices { Ignored, Followed };

    // An entry that cannot be used (its URL, its password file) is logged and
    // shown with its machine as a problem; the others are watched.
    FleetFeed(std::vector<settings::Broker> servers, const std::string& localMachine, Notices notices, Log log, Now now,
              std::chrono::milliseconds publishEvery = std::chrono::milliseconds(100));
    ~FleetFeed();
    FleetFeed(const FleetFeed&) = delete;
    FleetFeed& operator=(const FleetFeed&) = delete;

    std::shared_ptr<const FleetSnapshot> current() const;
    // Where a page made from snapshot begins its live updates, and the
    // version such a cursor names: 0 for one of another run of the feed or
    // none at all (the page then gets every row).
    std::string cursor(const FleetSnapshot& snapshot) const;
    std::uint64_t versionOf(std::string_view cursor) const;
    // Whether any machine is listed: without, the page shows this machine only.
    bool empty() const { return machineCount_ == 0; }

private:
    struct Watch;
    void run();
    void publish();

    RemoteFleet fleet_;
    Log log_;
    Now now_;
    const std::chrono::milliseconds publishEvery_;
    const std::string run_;  // tells this run of the feed from the ones before
    std::size_t machineCount_ = 0;
    std::vector<std::unique_ptr<Watch>> watches_;
    UniqueFd wake_;  // eventfd: stop
    mutable std::mutex mutex_;
    std::shared_ptr<const FleetSnapshot> snapshot_;
    std::thread thread_;
};

}  // namespace tolvar::web
