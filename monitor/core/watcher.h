#pragma once
// The watching of one application: heartbeats, hang detection, the restart
// after its delay, the recovery and the periodic report. Pure logic: time
// comes in as an argument and everything it decides goes out through
// WatchEffects, so tests drive it with their own clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/alert_texts.h"
#include "settings/notification_kind.h"

namespace tolvar::monitor {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// The values an "alive" message carries, as the generated source sends them.
struct Heartbeat {
    bool restart = false;
    std::uint32_t unstableMs = 0;
    std::uint32_t restartDelayMs = 0;
    bool operator==(const Heartbeat&) const = default;
};

using settings::NotificationKind;

// Stored in the state file by these numbers.
enum class WatchPhase : int {
    Waiting = 0,         // no heartbeat yet
    Watching = 1,
    Hung = 2,            // hang reported, no restart to come
    RestartPending = 3,  // hang reported, restart at restartDue
    Restarted = 4,       // restart command run, waiting for the first heartbeat
};

const char* phaseText(WatchPhase phase);
// "3 分 12 秒": how long a hang lasted, as journals and alerts say it.
std::string durationText(std::chrono::seconds span);

// What survives a restart of the engine, so one hang is reported once.
struct WatchState {
    WatchPhase phase = WatchPhase::Waiting;
    Heartbeat latest;
    TimePoint restartDue{};
    std::uint64_t hangs = 0;  // hangs detected since the state began
    // The hang under way: since when, whether anyone was alerted of it (only
    // then is its end alerted), and who said they are on it.
    std::optional<TimePoint> hangBegan{};
    bool hangAlerted = false;
    std::string acknowledgedBy{};
    // An administrator's silence (maintenance): until then nobody is called
    // and nothing is run.
    std::optional<TimePoint> silencedUntil{};
    std::string silencedBy{}, silenceReason{};
    // Hang alerts held back after one went out, and until when.
    std::optional<TimePoint> quietUntil{};
    std::uint64_t dampedHangs = 0;
    bool operator==(const WatchState&) const = default;
};

using settings::AlertKind;

// An alert to the people on call, with the facts its words state.
struct Alert {
    AlertKind kind = AlertKind::NoResponse;
    std::string report{};  // the engine's words of what happened
    // How long the hang under way (or, for a recovery, the one just over)
    // has lasted; none when there is no hang. Not cut to seconds: the alert
    // dates the hang's start from it, which must be the second the state says.
    std::optional<std::chrono::milliseconds> lasted{};
    WatchPhase phase = WatchPhase::Hung;          // the state after the alert
    std::chrono::milliseconds restartDelay{};     // RestartPending: the restart comes after this
    std::string by{};      // acknowledged, and a recovery of an acknowledged hang: who is on it; silence ended: who silenced
    std::string reason{};  // silence ended: why it was silenced
    std::uint64_t count = 0;  // repeat: which one; summary: the hangs held back
};

// A planned maintenance window of the application, on the engine's clock.
struct PlannedWindow {
    TimePoint start{}, end{};
    std::string name{}, reason{};
    bool operator==(const PlannedWindow&) const = default;
};

// The test page's requests.
enum class TestAction : int { CheckRestart = 1, HangNotice = 2, Restart = 3 };

struct RestartCheck {
    std::string account;  // the account the engine runs as
    std::string command;  // the restart command as set, empty when none
    bool allowed = false; // set and executable by that account
    std::string reason{};  // why, in words ("sudo で許可されていません: …")
};

// The code of the coded notice that reports a hang.
inline constexpr std::int32_t kHangCode = 3;

// A restart that comes sooner after the one before waits (a hang) or is
// refused (a test request): an application whose heartbeats flap must not
// be restarted over and over.
inline constexpr std::chrono::seconds kMinRestartGap{60};
// Changed heartbeat values are saved and logged at most this often; the
// latest ones follow when the time has come.
inline constexpr std::chrono::seconds kValueLogGap{1};

enum class RestartOutcome {
    Started,
    NoCommand,     // none set (the effects logged it)
    StillRunning,  // the previous restart command has not ended
};

class WatchEffects {
public:
    virtual ~WatchEffects() = default;
    // Called before the effects of a change of phase, so a killed engine
    // never repeats what it already did.
    virtual void saveState(const WatchState& state) = 0;
    virtual void log(const std::string& text, bool error) = 0;
    virtual void notice(const std::string& text) = 0;
    virtual void codedNotice(std::int32_t code, const std::string& text) = 0;
    // The periodic report, mailed and posted as every alert is; report holds the state.
    virtual void periodicReport(const std::string& report) = 0;
    // Mails to the kind's recipients and posts to the webhooks.
    virtual void alert(const Alert& alert) = 0;
    virtual void startBatch() = 0;
    virtual RestartOutcome restart() = 0;
    // Starts the check of the restart right (asking sudo may take seconds);
    // its result goes to Watcher::restartChecked when it comes.
    virtual void checkRestart() = 0;
};

class Watcher {
public:
    // restored: the state a previous run of the engine left, if any.
    Watcher(WatchEffects& effects, TimePoint now, std::optional<WatchState> restored = std::nullopt);

    void onHeartbeat(const Heartbeat& heartbeat, TimePoint now);
    void onTestAction(std::int32_t action, TimePoint now);
    // Someone's restart (the status page, the API), journaled with who, held
    // to the test page's spacing.
    struct AskedRestart {
        std::string by;    // as journaled: one line, bounded
        bool ran = false;  // the restart command started
    };
    AskedRestart onRestartAsked(const std::string& by, TimePoint now);
    // An operator's note for the incident's timeline: journaled, and returned
    // as the history keeps it ("who: text"), one line and bounded.
    std::string onNote(const std::string& by, const std::string& text);
    // An administrator's silence for minutes; 0 ends the one under way.
    void onSilence(std::int32_t minutes, const std::string& by, const std::string& reason, TimePoint now);
    void onAcknowledge(const std::string& by, TimePoint now);
    // The window under way or the next one, if any. From its start to its
    // end the application is silenced as by an administrator, in the plan's
    // name: one rule for both, a hang still there at the end alerted then.
    void setPlannedWindow(std::optional<PlannedWindow> window, TimePoint now);
    // The application reports a failure: a hang that has just come due.
    void onFailed(const std::string& why, TimePoint now);
    // What the application's last failed check said, empty after a success:
    // a hang then tells it, since no heartbeat was missed.
    void setFailureCause(std::string cause) { failureCause_ = std::move(cause); }
    // The answer to the test page's restart check: journaled and noticed.
    void restartChecked(const RestartCheck& check);
    // Minutes between periodic reports; 0 sends none.
    void setReportInterval(int minutes, TimePoint now);
    // Minutes between repeats of a hang's alert; 0 alerts once.
    void setRenotifyMinutes(int minutes, TimePoint now);
    // Minutes after a hang alert in which further ones are held back; 0 holds none.
    void setAlertQuietMinutes(int minutes) { quietMinutes_ = minutes; }
    // Does what is due at now.
    void tick(TimePoint now);
    // When tick has something to do next; nullopt when only a message can change anything.
    std::optional<TimePoint> nextDeadline() const;

    const WatchState& state() const { return state_; }

private:
    // Since the last report; hangs are counted in the state alone.
    struct Counters {
        std::uint64_t heartbeats = 0, recoveries = 0, restarts = 0;
    };

    void enter(WatchPhase phase);
    void detectHang(TimePoint now, const std::string& text, AlertKind kind);
    // alert: its kind and words, and for a silence's end who silenced it and why.
    void alertHang(TimePoint now, Alert alert);
    // The coded notice, BatchPath and the restart's time; the alert too when there is one.
    void actOnHang(TimePoint now, const std::string& text, std::optional<Alert> alert);
    // An alert of the hang under way, with its state now.
    Alert hangAlert(AlertKind kind, std::string report, TimePoint now) const;
    void recover(TimePoint now);
    bool silenced(TimePoint now) const { return state_.silencedUntil && now < *state_.silencedUntil; }
    void endSilence(TimePoint now, const std::string& by);
    void applyPlannedWindow(TimePoint now);
    void scheduleRepeat(TimePoint now);
    void repeat(TimePoint now);
    void summarise(TimePoint now);
    void restartWhenDue(TimePoint now);
    // asked: how the journal names the request ("ﾃｽﾄ: ", who asked).
    bool requestedRestart(TimePoint now, const std::string& asked);
    RestartOutcome runRestart(TimePoint now);
    std::optional<TimePoint> restartAllowedAt() const;
    void valuesChanged(TimePoint now);
    void recordValues(TimePoint now);
    void report(TimePoint now);
    std::optional<TimePoint> hangDeadline() const;

    WatchEffects& effects_;
    WatchState state_;
    TimePoint lastAlive_{};
    int reportMinutes_ = 0;
    TimePoint nextReport_{};
    Counters counters_;
    std::uint64_t hangsReported_ = 0;  // state_.hangs at the last report
    int renotifyMinutes_ = 0;
    std::optional<TimePoint> nextRepeat_;
    std::uint64_t repeats_ = 0;  // of the hang under way
    int quietMinutes_ = 0;
    std::optional<TimePoint> lastRestart_;  // when the last restart command started
    Heartbeat recordedValues_;              // as last saved and logged
    TimePoint nextValueRecord_{};
    bool valuesPending_ = false;
    std::string failureCause_;
    std::optional<PlannedWindow> window_;
    std::optional<TimePoint> windowApplied_;  // the end of the last window applied (or ended early by someone)
};

}  // namespace tolvar::monitor
