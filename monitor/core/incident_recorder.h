#pragma once
// The engine's side of the history: what the loop tells it is only queued,
// and a thread of its own writes it to the machine's history store, so the
// loop never waits for SQLite. An event that cannot be written (a store
// held by another process, a full disk) stays queued, with those after it,
// until it can. The thread also keeps the history to the
// machine's HistoryDays (90 days when unset), pruning as it goes: at most
// hourly, when a hang, a silence or an acknowledgement is written.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "monitor/core/queue_clock.h"
#include "monitor/core/watcher.h"

namespace tolvar::monitor {

// A time of the engine's clock as seconds since 1970: the wall time at one
// moment, moved on as the clock moves from there in whole seconds, so that a
// span on the engine's clock is the same span in the history.
struct WallAnchor {
    QueueTime steady{};
    std::int64_t seconds = 0;
    static WallAnchor of(const QueueClock& clock);  // now
    std::int64_t at(QueueTime time) const;
};

class IncidentRecorder {
public:
    using Log = std::function<void(const std::string& text, bool error)>;

    // localMachineStore: HKLM.db, beside which the history is, read for
    // HistoryDays, and whose sharing the history takes. Times are the
    // engine's clock, anchored to the wall time.
    IncidentRecorder(std::string localMachineStore, std::int32_t applicationId, const QueueClock& clock, WallAnchor anchor,
                     Log log);
    // Writes what was queued, waiting for it a short time at most.
    ~IncidentRecorder();
    IncidentRecorder(const IncidentRecorder&) = delete;
    IncidentRecorder& operator=(const IncidentRecorder&) = delete;

    // The engine began with the state its previous run left: a run left open
    // is recorded as lost, a hang that lasts goes on.
    void engineStarted(const WatchState& restored);
    // A saved state: a hang detected, the first answer after one, a silence
    // set or ended, an acknowledgement.
    void stateSaved(const WatchState& state);
    void restarted();                 // counted to the hang that lasts, if any
    // Someone's note ("who: text") and someone's restart (ran: the command
    // started), each a row of its own at the time it came.
    void noted(std::string detail);
    void restartAsked(std::string by, bool ran);
    void alerted(std::size_t count);  // ... as are the alerts sent, and its recovery's
    void engineStopped();

    // Returns once everything queued is written, with the prune of a
    // HistoryDays read under way, or once a write failed and waits to be
    // tried again.
    void flush();

private:
    struct Event;
    struct Shared;
    void queue(Event event);

    std::int64_t now() const { return anchor_.at(clock_.now()); }
    // What the last saved state said, to tell what changed.
    void remember(const WatchState& state);

    const QueueClock& clock_;
    const WallAnchor anchor_;
    std::uint64_t hangsSeen_ = 0;
    bool hangOpen_ = false;
    std::optional<QueueTime> hangEndedAt_;  // by the last state saved
    std::optional<QueueTime> silencedUntil_;
    std::string acknowledgedBy_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tolvar::monitor
