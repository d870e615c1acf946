/*
 * The constructor takes the feed's current status, computes the stamp and makes the first reading
 * synchronously. It then starts a thread that loops on the feed's waitChange, using timing_.look
 * as the timeout. Each reading is built without the lock from the API desk and the incident store,
 * then swapped in under mutex_ with the next version. That way current() gives readers a shared
 * pointer whose contents never change under them. The destructor sets the atomic ending_ and
 * joins, which the loop notices within one look period.
 */
#include "monitor/web/history_digest.h"

#include <sys/stat.h>

#include <exception>

#include "monitor/web/metrics_text.h"

namespace tolvar::web {

HistoryDigest::HistoryDigest(StatusFeed& feed, std::shared_ptr<const ApiDesk> api,
                             std::shared_ptr<const IncidentStore> history, Now now, Stamp stamp, Timing timing)
    : feed_(feed),
      api_(std::move(api)),
      history_(std::move(history)),
      now_(std::move(now)),
      stamp_(std::move(stamp)),
      timing_(timing) {
    const auto status = feed_.current();
    // Stamped before the first reading, so that a write between the two is seen as a change.
    std::string firstStamp = stamp_ ? stamp_() : std::string();
    read(*status);
    // The thread starts from the status version and stamp already read, so it reads again only on
    // a later change.
    thread_ = std::thread([this, seen = status->version, firstStamp = std::move(firstStamp)]() mutable {
        run(seen, std::move(firstStamp));
    });
}

HistoryDigest::~HistoryDigest() {
    ending_ = true;
    thread_.join();
}

std::shared_ptr<const HistoryReading> HistoryDigest::current() const {
    std::lock_guard lock(mutex_);
    return reading_;
}

void HistoryDigest::read(const StatusSnapshot& status) {
    auto reading = std::make_shared<HistoryReading>();
    const std::int64_t now = now_();
    if (api_)
        for (const AppStatus& app : status.apps) reading->local[app.id] = api_->localHistory(app, now);
    if (history_) reading->metrics = renderHistoryMetrics(status.apps, *history_, now);
    std::lock_guard lock(mutex_);
    // Versions are numbered under the lock from the previous reading, starting at 1, so readings()
    // counts every reading made.
    reading->version = reading_ ? reading_->version + 1 : 1;
    reading_ = std::move(reading);
}

void HistoryDigest::run(std::uint64_t statusSeen, std::string stamp) {
    using Clock = std::chrono::steady_clock;
    auto settleUntil = Clock::time_point{};
    auto refreshAt = Clock::now() + timing_.refresh;
    while (!ending_) {
        const auto status = feed_.waitChange(statusSeen, timing_.look);
        if (ending_ || feed_.stopped()) return;
        const auto now = Clock::now();
        bool due = now >= refreshAt;
        if (status->version != statusSeen) {
            statusSeen = status->version;
            // A status change opens a settle window. Without a stamp, each pass of the loop until
            // settleUntil forces a reading.
            settleUntil = now + timing_.settle;
            due = true;
        }
        if (stamp_) {
            if (std::string next = stamp_(); next != stamp) {
                stamp = std::move(next);
                due = true;
            }
        } else if (now < settleUntil) {
            due = true;
        }
        if (!due) continue;
        try {
            read(*status);
        } catch (const std::exception&) {
            // Out of memory, say: the last reading stays, the next change tries again.
        }
        // The refresh deadline restarts after every attempted reading, so the minute counts from
        // the last reading, not from the start.
        refreshAt = Clock::now() + timing_.refresh;
    }
}

HistoryDigest::Stamp filesStamp(std::vector<std::string> files) {
    return [files = std::move(files)] {
        std::string stamp;
        for (const std::string& file : files) {
            struct stat status {};
            if (::stat(file.c_str(), &status) == 0)
                stamp += std::to_string(status.st_size) + "@" + std::to_string(status.st_mtim.tv_sec) + "." +
                         std::to_string(status.st_mtim.tv_nsec);
            stamp += ';';
        }
        return stamp;
    };
}

}  // namespace tolvar::web
