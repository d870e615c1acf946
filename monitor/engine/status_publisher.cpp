/*
 * Keeps the engine's status in memory and writes it as JSON to the status file and, once a broker
 * is set, to the broker. begin() must run first: until then counting_ is false, so stateSaved(),
 * publish() and heartbeatTaken() write nothing. attention(), nextWindow() and setNames() only
 * change memory; publish() writes when the status differs from lastPublished_. Heartbeats lie
 * outside that comparison and go out through heartbeatTaken() on their own gaps.
 */
#include "monitor/engine/status_publisher.h"

#include "channel/engine_files.h"
#include "platform/atomic_file.h"

namespace tolvar::monitor {

StatusPublisher::StatusPublisher(const std::filesystem::path& runtimeFolder, std::string notifyId,
                                 std::string machineName, EngineLog& log, WallClock wallNow)
    : runtimeFolder_(runtimeFolder), notifyId_(std::move(notifyId)),
      statusFile_(channel::engineFiles(runtimeFolder, notifyId_).status.string()), machineName_(std::move(machineName)),
      log_(log), wallNow_(std::move(wallNow)) {}

void StatusPublisher::begin(const WatchState& restored) {
    const auto before = channel::readEngineStatus(runtimeFolder_, notifyId_);
    // The earlier file counts only when it was written for this notify id; its heartbeat then
    // stands until a new one comes.
    if (before && before->id == notifyId_) {
        lastHeartbeat_ = before->lastHeartbeat;
        // A hang that outlived the engine began when its predecessor said.
        if (before->since && channel::isNotAnswering(before->state) && hangBegan_ &&
            channel::isNotAnswering(runStateOf(restored.phase)))
            hangBegan_ = std::min(*hangBegan_, *before->since);
    }
    // enter() dates a not-answering restored phase from hangBegan_, merged above only if
    // hangBegan() was called before begin().
    enter(restored.phase);
    // stateSaved() subtracts this, so 7 hangs at start and 9 in a later state show 2.
    hangsAtStart_ = restored.hangs;
    hangUnderWay_ = restored.hangBegan.has_value();
    // Set before publish(), which otherwise returns without writing.
    counting_ = true;
    publish();
}

void StatusPublisher::setBroker(BrokerLink* broker) {
    broker_ = broker;
    // Cleared so publish() resends the current status, reaching the new broker even if nothing
    // else changed.
    lastPublished_.reset();
    publish();
}

void StatusPublisher::setNames(std::string applicationName, std::string machineName) {
    if (applicationName == applicationName_ && machineName == machineName_) return;
    applicationName_ = std::move(applicationName);
    machineName_ = std::move(machineName);
    // The new names go out at the next publish().
    lastPublished_.reset();
}

void StatusPublisher::stateSaved(const WatchState& state) {
    if (!counting_) return;  // the state restored at the start, published from there
    status_.hangs = state.hangs - hangsAtStart_;
    // Every hang that ends is one recovery, whether a restart ended it or not.
    const bool wasHung =
        hangUnderWay_ || status_.phase == WatchPhase::Hung || status_.phase == WatchPhase::RestartPending;
    // hangUnderWay_ counts too, so a hang that returns to Watching without a Hung or
    // RestartPending phase still adds a recovery.
    if (wasHung && state.phase == WatchPhase::Watching) ++status_.recoveries;
    hangUnderWay_ = state.hangBegan.has_value();
    enter(state.phase);
    publish();
}

void StatusPublisher::attention(std::optional<std::chrono::system_clock::time_point> silencedUntil,
                               std::string silencedBy, std::string silenceReason, std::string acknowledgedBy) {
    // Whole seconds, as written: a state saved again for another reason publishes nothing new.
    status_.silencedUntil =
        silencedUntil ? std::optional(std::chrono::ceil<std::chrono::seconds>(*silencedUntil)) : std::nullopt;
    status_.silencedBy = std::move(silencedBy);
    status_.silenceReason = std::move(silenceReason);
    status_.acknowledgedBy = std::move(acknowledgedBy);
}

void StatusPublisher::nextWindow(std::string name, std::optional<std::chrono::system_clock::time_point> start,
                                 std::optional<std::chrono::system_clock::time_point> end) {
    // Rounded down, whereas attention() rounds silencedUntil up.
    const auto seconds = [](std::optional<std::chrono::system_clock::time_point> at) {
        return at ? std::optional(std::chrono::floor<std::chrono::seconds>(*at)) : std::nullopt;
    };
    status_.nextWindow = std::move(name);
    status_.nextWindowStart = seconds(start);
    status_.nextWindowEnd = seconds(end);
}

void StatusPublisher::enter(WatchPhase phase) {
    const channel::EngineRunState shown = runStateOf(phase);
    const bool down = channel::isNotAnswering(shown);
    // Restart pending and restarted are the same hang: its since stays.
    const bool same = status_.since && (down ? channel::isNotAnswering(runStateOf(status_.phase))
                                             : shown == runStateOf(status_.phase));
    // The phase is stored even when since is kept, so the next enter() compares with it.
    status_.phase = phase;
    if (same) return;
    // A not-answering state is dated from hangBegan_ when known, else from now.
    const auto at = down && hangBegan_ ? *hangBegan_ : wallNow_();
    status_.since = std::chrono::floor<std::chrono::seconds>(at);
}

std::string StatusPublisher::willJson() const { return channel::engineWillJson(published(channel::EngineRunState::Gone)); }

void StatusPublisher::heartbeatTaken() {
    if (!counting_ || !lastHeartbeatAt_) return;
    const auto behind = [&](const std::optional<TimePoint>& at, std::chrono::seconds gap) {
        // A side never written with a heartbeat counts as behind; e.g. file at 12 s and heartbeat
        // at 16 s lags 4 s, under kHeartbeatWriteGap, so the file is left.
        return !at || *lastHeartbeatAt_ - *at >= gap;
    };
    const bool toFile = behind(heartbeatWrittenAt_, kHeartbeatWriteGap);
    const bool toBroker = broker_ && behind(heartbeatPublishedAt_, kHeartbeatPublishGap);
    if (!toFile && !toBroker) return;
    // lastPublished_ is left as it was, so a later publish() still compares with the last full
    // write.
    const std::string json = channel::engineStatusJson(published(runStateOf(status_.phase)), std::chrono::system_clock::now());
    if (toFile) writeStatus(json);
    if (toBroker) publishToBroker(json);
}

channel::EngineStatus StatusPublisher::published(channel::EngineRunState state) const {
    channel::EngineStatus published{state,
                                   notifyId_,
                                   machineName_,
                                   applicationName_,
                                   lastHeartbeat_,
                                   status_.hangs,
                                   status_.recoveries,
                                   status_.restarts,
                                   status_.mails,
                                   status_.mailFailures,
                                   status_.webhookFailures};
    // Who silenced and why go out only while a silence time is set.
    if (status_.silencedUntil) {
        published.silencedUntil = *status_.silencedUntil;
        published.silencedBy = status_.silencedBy;
        published.silenceReason = status_.silenceReason;
    }
    published.acknowledgedBy = status_.acknowledgedBy;
    published.checks = checks_;
    published.certificateExpiry = status_.certificateExpiry;
    published.since = status_.since;
    published.nextWindow = status_.nextWindow;
    published.nextWindowStart = status_.nextWindowStart;
    published.nextWindowEnd = status_.nextWindowEnd;
    return published;
}

void StatusPublisher::publish() {
    // Heartbeat times lie outside Status, so they never make this write.
    if (!counting_ || lastPublished_ == status_) return;
    lastPublished_ = status_;
    const std::string json = channel::engineStatusJson(published(runStateOf(status_.phase)), std::chrono::system_clock::now());
    writeStatus(json);
    if (broker_) publishToBroker(json);
}

void StatusPublisher::publishToBroker(const std::string& json) {
    broker_->publishState(json);
    // Records the heartbeat the broker now has, for heartbeatTaken()'s gap.
    heartbeatPublishedAt_ = lastHeartbeatAt_;
}

void StatusPublisher::stop() {
    // The stopped state is dated now.
    status_.since = std::chrono::floor<std::chrono::seconds>(wallNow_());
    const std::string stopped =
        channel::engineStatusJson(published(channel::EngineRunState::Stopped), std::chrono::system_clock::now());
    writeStatus(stopped);
    if (broker_) broker_->stop(stopped);
}

void StatusPublisher::writeStatus(const std::string& json) {
    try {
        // Many engines share the folder and only this one, holding the
        // application's lock, saves this file: no save lists the folder.
        replaceFileAtomically(statusFile_, json, {.durable = false, .sweepLeftovers = false, .soleWriter = true});
        // The heartbeat's engine time, not the time of writing, so heartbeatTaken() measures the
        // gap between heartbeats.
        heartbeatWrittenAt_ = lastHeartbeatAt_;
        statusFailing_ = false;
    } catch (const std::exception& error) {
        // Journaled on the first failure; a successful write clears the flag, so a later failure
        // is journaled again.
        if (!statusFailing_) log_.write(std::string("状態ﾌｧｲﾙを書けません: ") + error.what(), true);
        statusFailing_ = true;
    }
}

}  // namespace tolvar::monitor
