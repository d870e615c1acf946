#pragma once
// What an engine tells of itself, for consoles, status pages and metrics: its
// state, its last heartbeat and its counts since it started, as one flat JSON
// object (retained on the broker, and in the engine's status file). A reader
// leaves unknown members alone, and "gone" (the broker's last will) carries
// the state and the names only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "channel/check_durations.h"

namespace tolvar::channel {

// The stored names: waiting, watching, hung, restart_pending, restarted,
// stopped, gone.
enum class EngineRunState { Waiting, Watching, Hung, RestartPending, Restarted, Stopped, Gone };

const char* runStateName(EngineRunState state);
// The words the console and the status page show for it.
const char* runStateText(EngineRunState state);
// The words of the engine's journal and periodic report; a hang is "ﾄﾙﾊﾞｰ" there.
const char* runStateJournalText(EngineRunState state);
std::optional<EngineRunState> runStateNamed(std::string_view name);

// Why another machine's engine's state is not known here now: its entry in
// the servers list cannot be used, or its broker is not (yet) reached.
enum class UnknownCause { Settings, Connecting, RefusedLogin, CertificateNotVerified, Lost };
// The words the console and the status page show for it: 不明 (切断), ...
const char* unknownStateText(UnknownCause cause);

// A planned maintenance window's silence names its window as who silenced:
// "保守計画 nightly".
inline constexpr std::string_view kPlannedWindowBy = "保守計画 ";

struct EngineStatus {
    EngineRunState state = EngineRunState::Waiting;
    std::string id{};  // notification identifier, TOLVARAPP0001
    std::string machine{};
    std::string application{};
    std::optional<std::chrono::system_clock::time_point> lastHeartbeat{};
    // Since the engine started.
    std::uint64_t hangs = 0, recoveries = 0, restarts = 0, mails = 0, mailFailures = 0, webhookFailures = 0;
    std::optional<std::chrono::system_clock::time_point> time{};  // when it was said
    // While an administrator silenced it: until when, who, why. Alerts wait
    // for its end; the state word stays what it is.
    std::optional<std::chrono::system_clock::time_point> silencedUntil{};
    std::string silencedBy{}, silenceReason{};
    // Who acknowledged the hang under way (empty when none is, or nobody did).
    std::string acknowledgedBy{};
    // An application the engine checks itself: its checks' durations, and when
    // the checked server's certificate ends (HTTPS).
    std::optional<CheckDurations> checks{};
    std::optional<std::chrono::system_clock::time_point> certificateExpiry{};
    // When the present state began: a hang's start for every state of not
    // answering; what every view shows as "since".
    std::optional<std::chrono::system_clock::time_point> since{};
    // The next planned maintenance window of the application as the engine
    // last planned it: its name and span (none when none is planned). A
    // start that has passed is a window under way: its silence tells it.
    std::string nextWindow{};
    std::optional<std::chrono::system_clock::time_point> nextWindowStart{}, nextWindowEnd{};
    bool operator==(const EngineStatus&) const = default;
};

// The application does not answer: hung, restarted and not yet answering, or its engine lost.
bool isNotAnswering(EngineRunState state);
// The engine keeps its alerts back at now.
bool silencedAt(const EngineStatus& engine, std::chrono::system_clock::time_point now);
// What every view shows in the state's place: the state's words, then 保守中
// and until when (local time) while silenced, with the window's name when a
// planned window silenced it, then 確認済み while an acknowledged hang lasts.
std::string stateColumnText(EngineRunState state, const std::optional<EngineStatus>& engine,
                            std::chrono::system_clock::time_point now);

// Seconds precision for the times; `time` is written as `now`.
std::string engineStatusJson(const EngineStatus& state, std::chrono::system_clock::time_point now);
// The broker's last will: "gone" with the engine's names, so that a row
// made from it alone still says which application and machine it is.
std::string engineWillJson(const EngineStatus& state);
// nullopt when the text is not such an object or names no known state.
std::optional<EngineStatus> parseEngineStatusJson(std::string_view json);

// The status the engine of notifyId keeps in its status file (engine_files.h)
// for the readers on its machine, as one reader sees it: nullopt when there
// is none or it is not an engine's. A file that says the engine runs while
// no engine holds its lock (it was killed) reads as "gone", with the rest kept.
std::optional<EngineStatus> readEngineStatus(const std::filesystem::path& runtimeFolder, const std::string& notifyId);

}  // namespace tolvar::channel
