#pragma once
// The engine's status, what this machine's readers and the broker are told
// of it: the phase, the last heartbeat and the counts since the engine started, in the
// status file of the run-time folder and as the broker's retained state.
// Both are written at each change of them. A heartbeat alone rewrites the
// file only when the time in it is kHeartbeatWriteGap behind, and goes to the
// broker only when the broker's is kHeartbeatPublishGap behind: replacing the
// file and publishing are most of what a heartbeat would cost otherwise, and
// a broker serving many engines sees a flat load. The last heartbeat outlives
// the engine in the status file, for the engine started after it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "channel/engine_status.h"
#include "monitor/core/broker_link.h"
#include "monitor/core/engine_log.h"
#include "monitor/core/watcher.h"

namespace tolvar::monitor {

// How far the status file's last heartbeat may lag the last heartbeat taken,
// on the engine's clock, while nothing else changes.
inline constexpr std::chrono::seconds kHeartbeatWriteGap{5};
// ... and the broker's retained state's.
inline constexpr std::chrono::seconds kHeartbeatPublishGap{10};

class StatusPublisher {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // The status file of notifyId in the run-time folder, in memory: never synced.
    // wallNow: the engine's wall time, which dates each state's since as the
    // history dates its rows.
    StatusPublisher(const std::filesystem::path& runtimeFolder, std::string notifyId, std::string machineName,
                    EngineLog& log, WallClock wallNow = [] { return std::chrono::system_clock::now(); });

    // The counts begin at the phase restored at the start; from here each
    // saved state counts. The last heartbeat is the one the status file kept
    // of this application, if any, until one comes.
    void begin(const WatchState& restored);
    // The broker, once its settings were read; it gets the state at once.
    void setBroker(BrokerLink* broker);
    void setNames(std::string applicationName, std::string machineName);

    // A saved state: a hang begun, a recovery.
    void stateSaved(const WatchState& state);
    // What an administrator said, as the state shows it: a silence until a
    // time of the machine's clock (with who and why), who acknowledged the hang.
    void attention(std::optional<std::chrono::system_clock::time_point> silencedUntil, std::string silencedBy,
                   std::string silenceReason, std::string acknowledgedBy);
    // The next planned window on the machine's clock, if one is planned.
    void nextWindow(std::string name, std::optional<std::chrono::system_clock::time_point> start,
                    std::optional<std::chrono::system_clock::time_point> end);
    // When the hang under way began on the machine's clock, if one is: the
    // since of every state of not answering.
    void hangBegan(std::optional<std::chrono::system_clock::time_point> at) { hangBegan_ = at; }
    // The broker's last will: "gone" with the names.
    std::string willJson() const;
    // A heartbeat came at now (the engine's clock): before the watcher takes
    // it, whose saved state then carries its time.
    void heartbeat(TimePoint now) {
        lastHeartbeat_ = wallNow_();
        lastHeartbeatAt_ = now;
    }
    // ... and after: its time written when the file's is kHeartbeatWriteGap
    // behind, published when the broker's is kHeartbeatPublishGap behind.
    void heartbeatTaken();
    void restarted() { ++status_.restarts; }
    void mailed(std::size_t count) { status_.mails += count; }
    void failures(std::uint64_t mail, std::uint64_t webhook) {
        status_.mailFailures = mail;
        status_.webhookFailures = webhook;
    }
    // A check ended: its duration goes out with the next write (a success is
    // a heartbeat, written as one), a certificate's end at once.
    void checked(std::chrono::milliseconds took, std::optional<std::chrono::system_clock::time_point> certificateExpiry) {
        if (!checks_) checks_.emplace();
        checks_->add(took);
        if (certificateExpiry) status_.certificateExpiry = std::chrono::floor<std::chrono::seconds>(*certificateExpiry);
    }
    // Writes what changed since the last time, if anything did.
    void publish();
    // "stopped", to the file and as the broker's last word.
    void stop();

private:
    // The phase and the counts since this engine started.
    struct Status {
        WatchPhase phase = WatchPhase::Waiting;
        std::uint64_t hangs = 0, recoveries = 0, restarts = 0, mails = 0, mailFailures = 0, webhookFailures = 0;
        std::optional<std::chrono::sys_seconds> silencedUntil;
        std::string silencedBy, silenceReason, acknowledgedBy;
        std::optional<std::chrono::sys_seconds> certificateExpiry;
        std::optional<std::chrono::sys_seconds> since;  // when the present state began
        std::string nextWindow;
        std::optional<std::chrono::sys_seconds> nextWindowStart, nextWindowEnd;
        bool operator==(const Status&) const = default;
    };
    // The phase, with its since moved only when the state it shows changes.
    void enter(WatchPhase phase);
    channel::EngineStatus published(channel::EngineRunState state) const;
    // The state for readers on this machine; a failure is journaled once until a write succeeds.
    void writeStatus(const std::string& json);
    void publishToBroker(const std::string& json);

    const std::filesystem::path runtimeFolder_;
    const std::string notifyId_;
    const std::string statusFile_;
    std::string machineName_;
    std::string applicationName_;
    EngineLog& log_;
    WallClock wallNow_;
    BrokerLink* broker_ = nullptr;
    bool counting_ = false;
    std::uint64_t hangsAtStart_ = 0;  // the state counts hangs; the engine's count begins here
    bool hangUnderWay_ = false;       // as last saved
    Status status_;
    std::optional<Status> lastPublished_;
    std::optional<std::chrono::system_clock::time_point> lastHeartbeat_;
    std::optional<std::chrono::system_clock::time_point> hangBegan_;
    std::optional<TimePoint> lastHeartbeatAt_;
    std::optional<TimePoint> heartbeatWrittenAt_;    // the engine's time of the heartbeat in the file
    std::optional<TimePoint> heartbeatPublishedAt_;  // ... and of the one the broker has
    bool statusFailing_ = false;
    std::optional<channel::CheckDurations> checks_;  // of an application the engine checks
};

}  // namespace tolvar::monitor
