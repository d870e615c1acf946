#pragma once
// The applications' status as it changes: a thread reads it again as soon as
// an engine's status file or the settings file changes (inotify), and once a
// second besides (an engine that was killed writes nothing), and wakes
// whoever waits for a change.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/engine_status_watch.h"
#include "monitor/web/app_status.h"
#include "monitor/web/status_source.h"
#include "platform/unique_fd.h"

namespace tolvar::web {

struct StatusSnapshot {
    std::uint64_t version = 0;  // grows with each change, from 1
    std::vector<AppStatus> apps;
};

class StatusFeed {
public:
    // Without inotify (the account's instances used up, say) the status is
    // read once a rescan only; log says so.
    StatusFeed(StatusSource source, const StatusSource::Log& log,
               std::chrono::milliseconds rescan = std::chrono::seconds(1));
    ~StatusFeed();
    StatusFeed(const StatusFeed&) = delete;
    StatusFeed& operator=(const StatusFeed&) = delete;

    std::shared_ptr<const StatusSnapshot> current() const;
    // The snapshot once its version differs from seen, or the current one
    // after the timeout or when the feed stops.
    std::shared_ptr<const StatusSnapshot> waitChange(std::uint64_t seen, std::chrono::milliseconds timeout) const;
    // Wakes every waiter for good; the feed keeps its last snapshot.
    void stop();
    bool stopped() const;
    // Whether changes wake waiters at once (inotify), not at the next second.
    bool followsChanges() const { return engines_.fd() >= 0 && settingsInotify_.get() >= 0; }

private:
    void run();
    void watchSettingsFolder();
    void refresh();

    StatusSource source_;
    const std::chrono::milliseconds rescan_;
    channel::EngineStatusWatch engines_;
    UniqueFd settingsInotify_;
    UniqueFd wake_;  // eventfd: stop
    int settingsWatch_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const StatusSnapshot> snapshot_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace tolvar::web
