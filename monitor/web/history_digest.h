#pragma once
// What the machine's history tells of the local applications, read on a
// thread of its own and shared: every status stream, the page and /metrics
// take the latest reading, and none of them waits for the history. A history
// of a million rows is read once per change, never once per reader.
//
// A reading is made when the status changes; when the history's files change
// (where the stamp says so), else every quarter second for a while after a
// change of the status (the engine writes its history apart from its
// status); and once a minute besides (uptimes and bars move with time).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/incident_store.h"
#include "monitor/web/api_desk.h"
#include "monitor/web/status_feed.h"
#include "monitor/web/status_page.h"

namespace tolvar::web {

struct HistoryReading {
    std::uint64_t version = 0;  // grows with each reading, from 1
    std::map<std::string, LocalHistory> local;  // by notification identifier; with an API only
    std::string metrics;  // renderHistoryMetrics as of the reading; with a store only
};

class HistoryDigest {
public:
    using Now = std::function<std::int64_t()>;  // Unix seconds
    // Changes whenever the history is written (its files' sizes and times).
    using Stamp = std::function<std::string()>;

    struct Timing {
        std::chrono::milliseconds look = std::chrono::milliseconds(250);
        std::chrono::milliseconds settle = std::chrono::seconds(5);  // without a stamp
        std::chrono::milliseconds refresh = std::chrono::minutes(1);
    };

    // api, history: either may be null (nothing of it read). Makes the first
    // reading before it returns.
    HistoryDigest(StatusFeed& feed, std::shared_ptr<const ApiDesk> api,
                  std::shared_ptr<const IncidentStore> history, Now now, Stamp stamp, Timing timing);
    HistoryDigest(StatusFeed& feed, std::shared_ptr<const ApiDesk> api,
                  std::shared_ptr<const IncidentStore> history, Now now, Stamp stamp)
        : HistoryDigest(feed, std::move(api), std::move(history), std::move(now), std::move(stamp), Timing{}) {}
    ~HistoryDigest();
    HistoryDigest(const HistoryDigest&) = delete;
    HistoryDigest& operator=(const HistoryDigest&) = delete;

    std::shared_ptr<const HistoryReading> current() const;
    // How many readings were made, since the start.
    std::uint64_t readings() const { return current()->version; }

private:
    void run(std::uint64_t statusSeen, std::string stamp);
    void read(const StatusSnapshot& status);

    StatusFeed& feed_;
    const std::shared_ptr<const ApiDesk> api_;
    const std::shared_ptr<const IncidentStore> history_;
    const Now now_;
    const Stamp stamp_;
    const Timing timing_;
    std::atomic<bool> ending_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<const HistoryReading> reading_;
    std::thread thread_;
};

// A stamp of the files' sizes and modification times, a missing file's too.
HistoryDigest::Stamp filesStamp(std::vector<std::string> files);

}  // namespace tolvar::web
