#include "monitor/core/incident_recorder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "history/incident_store.h"
#include "platform/registry.h"
#include "platform/thread_name.h"
#include "settings/server_values.h"

namespace tolvar::monitor {

namespace {

using namespace std::chrono_literals;

// Events waiting to be written, the one being tried included; beyond this
// many (a store locked or a disk full for hours), the newest are dropped:
// the next start still closes what its state says has ended.
constexpr std::size_t kQueueLimit = 4096;
// An event that could not be written is tried again after a pause that
// doubles up to the longest.
constexpr auto kFirstRetryPause = 250ms;
constexpr auto kLongestRetryPause = 5s;
// A stop waits this long for the last events (a store held by another
// process), then leaves them to the thread, which tries this many more
// times before the process ends: the next start finds the run lost.
constexpr auto kStopWait = 500ms;
constexpr int kTriesAfterStop = 3;
constexpr std::int64_t kPruneGapSeconds = 60 * 60;
// Alerts this soon after a hang ended, with no state saved between, are its recovery's.
constexpr auto kRecoveryAlertGap = 1s;
constexpr std::int64_t kDaySeconds = 24 * 60 * 60;
constexpr int kDefaultHistoryDays = static_cast<int>(settings::kHistoryDays.missing);

bool isHung(WatchPhase phase) {
    return phase == WatchPhase::Hung || phase == WatchPhase::RestartPending || phase == WatchPhase::Restarted;
}

int historyDays(const std::string& localMachineStore) {
    if (!std::filesystem::exists(localMachineStore)) return kDefaultHistoryDays;
    try {
        const Registry registry(localMachineStore, Registry::ReadOnly{});  // a read is no change for the engines' watches
        return static_cast<int>(settings::readNumber(registry, settings::kRegKey, settings::kHistoryDays).value);
    } catch (const std::exception&) {
        // the default serves until the registry reads again
    }
    return kDefaultHistoryDays;
}

}  // namespace

struct IncidentRecorder::Event {
    enum class What { Start, HangBegan, HangEnded, Counts, Silence, Acknowledgement, Note, Restart, Stop, Prune } what;
    std::int64_t at = 0;
    bool hung = false;         // Start
    int keepDays = 0;          // Prune
    int restarts = 0;          // Counts; Restart: 1 when it ran
    int alerts = 0;            // Counts
    std::int64_t until = 0;    // Silence
    std::string detail{};      // Silence, Acknowledgement, Note, Restart
};

struct IncidentRecorder::Shared : std::enable_shared_from_this<IncidentRecorder::Shared> {
    Shared(std::string machineStore, std::int32_t application, Log journal)
        : localMachineStore(std::move(machineStore)), applicationId(application), log(std::move(journal)) {}

    const std::string localMachineStore;
    const std::int32_t applicationId;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> events;
    std::uint64_t queued = 0, written = 0;
    std::size_t dropped = 0;
    bool stopping = false, finished = false;
    bool retrying = false;  // the front event failed and waits for its next try
    int reading = 0;  // reads of HistoryDays under way

    // The journal is the engine's: not used once the engine has left.
    std::mutex logMutex;
    Log log;
    bool ownerGone = false;

    // The thread's own.
    std::optional<IncidentStore> store;
    // What the rows written say, put back as it was when an event fails.
    struct Rows {
        std::optional<std::int64_t> run, hang, ended;  // ended: the last hang, until the next begins
        std::optional<std::pair<std::int64_t, std::int64_t>> silence;  // the row and its planned end
    } rows;
    std::optional<std::int64_t> retentionAskedAt;
    bool failing = false;

    void report(const std::string& text, bool error) {
        std::lock_guard lock(logMutex);
        if (log && !ownerGone) log(text, error);
    }

    // An event leaves the queue once written, so those behind it wait in order.
    void work() {
        std::unique_lock lock(mutex);
        auto pause = kFirstRetryPause;
        int triesLeftAfterStop = kTriesAfterStop;
        for (;;) {
            changed.wait(lock, [&] { return stopping || !events.empty(); });
            if (events.empty()) break;
            const Event event = events.front();
            const std::size_t lost = std::exchange(dropped, 0);
            lock.unlock();
            if (lost > 0) report("履歴に書けなかった出来事があります: " + std::to_string(lost) + " 件", true);
            const bool done = write(event);
            lock.lock();
            if (done) {
                events.pop_front();
                ++written;
                retrying = false;
                pause = kFirstRetryPause;
                changed.notify_all();
                continue;
            }
            retrying = true;
            changed.notify_all();
            if (stopping && --triesLeftAfterStop <= 0) break;
            const auto until = std::chrono::steady_clock::now() + pause;
            while (changed.wait_until(lock, until) == std::cv_status::no_timeout) {
            }
            pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestRetryPause);
        }
        finished = true;
        changed.notify_all();
    }

    void push(Event event) {
        {
            std::lock_guard lock(mutex);
            if (event.what == Event::What::Counts && events.size() > 1 && events.back().what == Event::What::Counts) {
                // Counts add up: one waiting takes the next (never the one being tried).
                events.back().restarts += event.restarts;
                events.back().alerts += event.alerts;
                return;
            }
            if (events.size() >= kQueueLimit) {
                ++dropped;
                return;
            }
            events.push_back(std::move(event));
            ++queued;
        }
        changed.notify_all();
    }

    // HistoryDays is read on a thread of its own, so that a registry held by
    // another process holds up no event; the prune follows as an event.
    void askRetention(std::int64_t at) {
        if (retentionAskedAt && at - *retentionAskedAt < kPruneGapSeconds) return;
        retentionAskedAt = at;
        {
            std::lock_guard lock(mutex);
            ++reading;
        }
        auto read = [self = shared_from_this(), at] {
            self->push({.what = Event::What::Prune, .at = at, .keepDays = historyDays(self->localMachineStore)});
            std::lock_guard lock(self->mutex);
            --self->reading;
            self->changed.notify_all();
        };
        try {
            std::thread([read] {
                nameThisThread("history-prune");
                // Housekeeping, on the machine's spare time: when many applications
                // hang at once, every engine asks at once, beside their notices.
                // This thread's priority alone, and only lowered: no privilege needed.
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
                read();
            }).detach();
        } catch (const std::system_error&) {
            read();  // no thread left: read here
        }
    }

    // Whether the event is written; one that fails leaves no row of it and is tried again.
    bool write(const Event& event) {
        const Rows before = rows;
        try {
            if (!store) store = IncidentStore::openBeside(localMachineStore);
            store->atomically([&] { apply(event); });
            if (failing) report("履歴に書けるようになりました", false);
            failing = false;
            return true;
        } catch (const std::exception& error) {
            // Opened again for the next try; the journal says it once until a write succeeds.
            rows = before;
            store.reset();
            if (!failing) report(std::string("履歴を書けません: ") + error.what(), true);
            failing = true;
            return false;
        }
    }

    void apply(const Event& event) {
        auto& [run, hang, ended, silence] = rows;
        switch (event.what) {
            case Event::What::Start:
                started(event);  // not pruned here: a thousand engines start at a boot
                return;
            case Event::What::Prune:
                store->prune(applicationId, event.at - static_cast<std::int64_t>(event.keepDays) * kDaySeconds);
                return;
            case Event::What::HangBegan:
                ended.reset();
                hang = store->begin(applicationId, IncidentKind::Hang, event.at);
                askRetention(event.at);
                return;
            case Event::What::HangEnded:
                if (!hang) hang = openHang();
                if (hang) store->end(*hang, event.at);
                ended = std::exchange(hang, std::nullopt);
                askRetention(event.at);
                return;
            case Event::What::Counts:
                if (!hang && !ended) hang = openHang();
                if (const auto target = hang ? hang : ended) store->count(*target, event.restarts, event.alerts);
                return;
            case Event::What::Silence:
                // A new silence, or none, ends the one under way.
                if (silence && event.at < silence->second) store->end(silence->first, event.at);
                silence.reset();
                if (event.until > event.at) {
                    silence.emplace(store->begin(applicationId, IncidentKind::Silence, event.at, event.detail), event.until);
                    store->end(silence->first, event.until);
                }
                askRetention(event.at);
                return;
            case Event::What::Acknowledgement:
                store->mark(applicationId, IncidentKind::Acknowledgement, event.at, event.detail);
                askRetention(event.at);
                return;
            case Event::What::Note:
                store->mark(applicationId, IncidentKind::Note, event.at, event.detail);
                askRetention(event.at);
                return;
            case Event::What::Restart: {
                const std::int64_t row = store->mark(applicationId, IncidentKind::Restart, event.at, event.detail);
                if (event.restarts > 0) store->count(row, event.restarts, 0);
                askRetention(event.at);
                return;
            }
            case Event::What::Stop:
                if (!run) run = openRow(IncidentKind::EngineStart);
                if (run) store->end(*run, event.at);
                run.reset();
                store->mark(applicationId, IncidentKind::EngineStop, event.at);
                return;
        }
    }

    std::optional<std::int64_t> openRow(IncidentKind kind) {
        const auto row = store->lastOpen(applicationId, kind);
        return row ? std::optional(row->id) : std::nullopt;
    }
    std::optional<std::int64_t> openHang() { return openRow(IncidentKind::Hang); }

    void started(const Event& event) {
        auto& hang = rows.hang;
        // A run without its stop ended unseen: lost at the last time it wrote.
        for (int left = 16; left > 0; --left) {
            const auto open = store->lastOpen(applicationId, IncidentKind::EngineStart);
            if (!open) break;
            const std::int64_t lostAt = store->latestTime(applicationId).value_or(open->start);
            store->end(open->id, lostAt);
            store->mark(applicationId, IncidentKind::EngineLost, lostAt);
        }
        hang = openHang();
        if (event.hung && !hang) hang = store->begin(applicationId, IncidentKind::Hang, event.at);
        if (!event.hung && hang) {
            // It answered while no engine watched: the hang ended at the latest known time.
            store->end(*hang, store->latestTime(applicationId).value_or(event.at));
            hang.reset();
        }
        rows.run = store->begin(applicationId, IncidentKind::EngineStart, event.at);
    }
};

WallAnchor WallAnchor::of(const QueueClock& clock) {
    return {clock.now(), std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count()};
}

std::int64_t WallAnchor::at(QueueTime time) const {
    return seconds + std::chrono::floor<std::chrono::seconds>(time - steady).count();
}

IncidentRecorder::IncidentRecorder(std::string localMachineStore, std::int32_t applicationId, const QueueClock& clock,
                                   WallAnchor anchor, Log log)
    : clock_(clock),
      anchor_(anchor),
      shared_(std::make_shared<Shared>(std::move(localMachineStore), applicationId, std::move(log))) {
    std::thread([shared = shared_] {
        nameThisThread("history");
        shared->work();
    }).detach();
}

IncidentRecorder::~IncidentRecorder() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    const bool done = shared_->changed.wait_for(lock, kStopWait, [&] { return shared_->finished && shared_->reading == 0; });
    lock.unlock();
    if (!done) {
        std::lock_guard logLock(shared_->logMutex);
        shared_->ownerGone = true;
    }
}

void IncidentRecorder::queue(Event event) { shared_->push(std::move(event)); }

void IncidentRecorder::remember(const WatchState& state) {
    hangsSeen_ = state.hangs;
    silencedUntil_ = state.silencedUntil;
    acknowledgedBy_ = state.acknowledgedBy;
}

void IncidentRecorder::engineStarted(const WatchState& restored) {
    remember(restored);
    hangOpen_ = isHung(restored.phase);
    queue({.what = Event::What::Start, .at = now(), .hung = hangOpen_});
}

void IncidentRecorder::stateSaved(const WatchState& state) {
    const std::int64_t at = now();
    // A hang begins where one is detected (a restart asked from the test page is none).
    hangEndedAt_.reset();
    if (!hangOpen_ && state.hangs > hangsSeen_ && isHung(state.phase)) {
        hangOpen_ = true;
        queue({.what = Event::What::HangBegan, .at = at});
    } else if (hangOpen_ && !isHung(state.phase)) {
        hangOpen_ = false;
        hangEndedAt_ = clock_.now();
        queue({.what = Event::What::HangEnded, .at = at});
    }
    if (state.silencedUntil != silencedUntil_) {
        // A new silence, or the end of one (its until then is now).
        const bool lasting = state.silencedUntil && *state.silencedUntil > clock_.now();
        std::string detail = state.silenceReason;
        if (!state.silencedBy.empty()) detail += (detail.empty() ? "" : " ") + ("(" + state.silencedBy + ")");
        queue({.what = Event::What::Silence,
               .at = at,
               .until = lasting ? anchor_.at(*state.silencedUntil) : at,
               .detail = lasting ? std::move(detail) : std::string()});
    }
    if (!state.acknowledgedBy.empty() && state.acknowledgedBy != acknowledgedBy_)
        queue({.what = Event::What::Acknowledgement, .at = at, .detail = state.acknowledgedBy});
    remember(state);
}

void IncidentRecorder::restarted() {
    if (hangOpen_) queue({.what = Event::What::Counts, .at = now(), .restarts = 1});
}

void IncidentRecorder::noted(std::string detail) {
    queue({.what = Event::What::Note, .at = now(), .detail = std::move(detail)});
}

void IncidentRecorder::restartAsked(std::string by, bool ran) {
    queue({.what = Event::What::Restart, .at = now(), .restarts = ran ? 1 : 0, .detail = std::move(by)});
}

void IncidentRecorder::alerted(std::size_t count) {
    // The recovery's alert follows at once the state that ended the hang: it is the hang's too.
    const bool recovery = hangEndedAt_ && clock_.now() - *hangEndedAt_ < kRecoveryAlertGap;
    if ((hangOpen_ || recovery) && count > 0)
        queue({.what = Event::What::Counts, .at = now(), .alerts = static_cast<int>(count)});
}

void IncidentRecorder::engineStopped() { queue({.what = Event::What::Stop, .at = now()}); }

void IncidentRecorder::flush() {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] {
        return shared_->finished || shared_->retrying || (shared_->reading == 0 && shared_->written >= shared_->queued);
    });
}

}  // namespace tolvar::monitor
