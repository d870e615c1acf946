/*
 * Keep fills a map holding the newest unsent heartbeat for each notify identifier, and taken
 * empties it; one mutex and condition variable guard the map. The worker thread starts in the
 * constructor. It waits until the map has entries, pauses every_, drops entries past their
 * deadline, copies the rest and sends the copies with the lock released. An entry is forgotten
 * once a send reaches an engine or finds none busy. The destructor sets ending_, wakes the thread
 * and joins it.
 */
#include "monitor/web/heartbeat_retry.h"

#include <exception>
#include <vector>

namespace tolvar::web {

HeartbeatRetry::HeartbeatRetry(Send send, Log log, std::chrono::milliseconds every, std::chrono::milliseconds giveUpAfter)
    : send_(std::move(send)), log_(std::move(log)), every_(every), giveUpAfter_(giveUpAfter), thread_([this] { run(); }) {}

HeartbeatRetry::~HeartbeatRetry() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void HeartbeatRetry::keep(const std::string& notifyId, const channel::Message& heartbeat) {
    {
        std::lock_guard lock(mutex_);
        // insert_or_assign replaces an older kept heartbeat and restarts the give-up deadline from
        // now, so only the newest one per identifier is retried.
        kept_.insert_or_assign(notifyId, Kept{heartbeat, std::chrono::steady_clock::now() + giveUpAfter_});
    }
    changed_.notify_all();
}

void HeartbeatRetry::taken(const std::string& notifyId) {
    std::lock_guard lock(mutex_);
    kept_.erase(notifyId);
}

std::size_t HeartbeatRetry::waiting() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

void HeartbeatRetry::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The first wait has no timeout while nothing is kept. The second spaces the rounds every_
        // apart and ends early only for ending_, not for a new keep.
        changed_.wait(lock, [this] { return ending_ || !kept_.empty(); });
        if (ending_) return;
        changed_.wait_for(lock, every_, [this] { return ending_; });
        if (ending_) return;
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::pair<std::string, channel::Message>> due;
        for (auto kept = kept_.begin(); kept != kept_.end();) {
            if (kept->second.until <= now) {
                kept = kept_.erase(kept);
            } else {
                due.emplace_back(kept->first, kept->second.heartbeat);
                ++kept;
            }
        }
        // Sent without the lock: a push may keep a newer one meanwhile.
        lock.unlock();
        for (const auto& [notifyId, heartbeat] : due) {
            bool done = true;
            try {
                const Handed handed = send_(notifyId, heartbeat);
                // Done when some engine took it, or when no engine reported a full queue (engines
                // 0, busy 0: none is left to take it). A throw leaves done true, so a heartbeat
                // that cannot be sent is dropped, not retried.
                done = handed.engines > 0 || handed.busy == 0;
            } catch (const std::exception& failure) {
                log_("cannot send a push to " + notifyId + " again: " + failure.what());
            }
            if (!done) continue;
            std::lock_guard forget(mutex_);
            // Unless a newer one came while this was sent.
            if (const auto kept = kept_.find(notifyId); kept != kept_.end() && kept->second.heartbeat == heartbeat)
                kept_.erase(kept);
        }
        lock.lock();
    }
}

}  // namespace tolvar::web
