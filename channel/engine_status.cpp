/*
 * Keeps the stored, shown and journal words of each run state, writes an engine's status as a flat
 * JSON object and parses it back, and reads the status file of an application. The writer and
 * parser share the key names, and the parser drops the parts of a silence or window that the
 * writer would never write alone. readEngineStatus corrects a running state with the engine lock:
 * a record that claims to run while nobody holds the lock reads as gone.
 */
#include "channel/engine_status.h"

#include <ctime>
#include <fstream>

#include "channel/engine_files.h"
#include "channel/engine_lock.h"
#include "platform/flat_json.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"

namespace tolvar::channel {

namespace {

// Every word for a state, in the order of EngineRunState: the stored name, what
// consoles and status pages show, and what the engine's journal and reports
// write (the system's own word for a hang there).
struct StateWords {
    const char* name;
    const char* shown;
    const char* journal;
};
// Looked up by the enumerator's value, so the rows must stay in EngineRunState's order; the
// static_assert checks only their count.
constexpr StateWords kWords[] = {
    {"waiting", "応答待ち", "応答待ち"},
    {"watching", "監視中", "監視中"},
    {"hung", "応答なし", "ﾄﾙﾊﾞｰ"},
    {"restart_pending", "再起動待ち", "再起動待ち"},
    {"restarted", "再起動後の応答待ち", "再起動後の応答待ち"},
    {"stopped", "停止中", "停止中"},
    {"gone", "異常終了", "異常終了"},
};
static_assert(std::size(kWords) == static_cast<std::size_t>(EngineRunState::Gone) + 1);

const StateWords& wordsOf(EngineRunState state) { return kWords[static_cast<std::size_t>(state)]; }

void member(std::string& out, const char* name, const std::string& jsonValue) {
    // out starts as "{", so a comma goes in only once a member is already there.
    out += out.size() > 1 ? "," : "";
    out += jsonString(name) + ":" + jsonValue;
}

std::string timeJson(const std::optional<std::chrono::system_clock::time_point>& time) {
    // An absent time is written as JSON null.
    return time ? jsonString(isoTime(*time)) : "null";
}

}  // namespace

const char* runStateName(EngineRunState state) { return wordsOf(state).name; }

const char* runStateText(EngineRunState state) { return wordsOf(state).shown; }

const char* runStateJournalText(EngineRunState state) { return wordsOf(state).journal; }

const char* unknownStateText(UnknownCause cause) {
    switch (cause) {
        case UnknownCause::Settings: return "不明 (設定ｴﾗｰ)";
        case UnknownCause::Connecting: return "不明 (接続中)";
        case UnknownCause::RefusedLogin: return "不明 (ﾛｸﾞｲﾝ拒否)";
        case UnknownCause::CertificateNotVerified: return "不明 (証明書ｴﾗｰ)";
        case UnknownCause::Lost: return "不明 (切断)";
    }
    // Reached only by a value outside the listed causes.
    return "不明";
}

// Waiting, watching and stopped are the states that are not counted as not answering.
bool isNotAnswering(EngineRunState state) {
    switch (state) {
        case EngineRunState::Hung:
        case EngineRunState::RestartPending:
        case EngineRunState::Restarted:
        case EngineRunState::Gone: return true;
        default: return false;
    }
}

bool silencedAt(const EngineStatus& engine, std::chrono::system_clock::time_point now) {
    // A silence ends at its given moment: at exactly silencedUntil it is already over.
    return engine.silencedUntil && *engine.silencedUntil > now;
}

std::string stateColumnText(EngineRunState state, const std::optional<EngineStatus>& engine,
                            std::chrono::system_clock::time_point now) {
    std::string text = runStateText(state);
    if (!engine) return text;
    if (silencedAt(*engine, now)) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(*engine->silencedUntil);
        std::tm parts{};
        ::localtime_r(&seconds, &parts);
        char until[32] = "";
        // The end is shown in local time as month/day hour:minute.
        std::strftime(until, sizeof until, "%m/%d %H:%M", &parts);
        const std::string& by = engine->silencedBy;
        // The silencer's name is shown only for a planned window, whose name starts with
        // kPlannedWindowBy and has more after it; a name that is only the prefix shows nothing.
        const bool planned = by.starts_with(kPlannedWindowBy) && by.size() > kPlannedWindowBy.size();
        text += std::string(" 保守中 (") + (planned ? by + ", " : std::string()) + until + " まで)";
    }
    // Over with the hang, an acknowledgement the record still names is old news.
    if (isNotAnswering(state) && !engine->acknowledgedBy.empty()) text += " 確認済み";
    return text;
}

std::optional<EngineRunState> runStateNamed(std::string_view name) {
    // A linear search: the index of the matching stored name is the enumerator. An unknown name
    // gives nullopt.
    for (std::size_t i = 0; i < std::size(kWords); ++i)
        if (name == kWords[i].name) return static_cast<EngineRunState>(i);
    return std::nullopt;
}

std::string engineStatusJson(const EngineStatus& state, std::chrono::system_clock::time_point now) {
    std::string out = "{";
    member(out, "state", jsonString(runStateName(state.state)));
    member(out, "id", jsonString(state.id));
    member(out, "machine", jsonString(state.machine));
    member(out, "application", jsonString(state.application));
    member(out, "last_heartbeat", timeJson(state.lastHeartbeat));
    // last_heartbeat is always written, as null when absent, but since only when set.
    if (state.since) member(out, "since", timeJson(state.since));
    member(out, "hangs", std::to_string(state.hangs));
    member(out, "recoveries", std::to_string(state.recoveries));
    member(out, "restarts", std::to_string(state.restarts));
    member(out, "mails", std::to_string(state.mails));
    member(out, "mail_failures", std::to_string(state.mailFailures));
    member(out, "webhook_failures", std::to_string(state.webhookFailures));
    // The three silence members are written together, and only with an end, which the parser
    // relies on.
    if (state.silencedUntil) {
        member(out, "silenced_until", timeJson(state.silencedUntil));
        member(out, "silenced_by", jsonString(state.silencedBy));
        member(out, "silence_reason", jsonString(state.silenceReason));
    }
    if (!state.acknowledgedBy.empty()) member(out, "acknowledged_by", jsonString(state.acknowledgedBy));
    if (state.checks) {
        member(out, "checks", std::to_string(state.checks->count));
        member(out, "check_ms", std::to_string(state.checks->lastMs));
        member(out, "check_ms_sum", std::to_string(state.checks->sumMs));
        member(out, "check_buckets", jsonString(state.checks->bucketsText()));
    }
    if (state.certificateExpiry) member(out, "certificate_expiry", timeJson(state.certificateExpiry));
    // A window is written only when both of its ends are known.
    if (state.nextWindowStart && state.nextWindowEnd) {
        member(out, "next_window", jsonString(state.nextWindow));
        member(out, "next_window_start", timeJson(state.nextWindowStart));
        member(out, "next_window_end", timeJson(state.nextWindowEnd));
    }
    // "time" is the moment of writing, taken from now and not from state; the parser reads it into
    // EngineStatus::time.
    member(out, "time", timeJson(now));
    return out + "}";
}

// Carries only the identity, with the state set to gone and no counters or times.
std::string engineWillJson(const EngineStatus& state) {
    std::string out = "{";
    member(out, "state", jsonString(runStateName(EngineRunState::Gone)));
    member(out, "id", jsonString(state.id));
    member(out, "machine", jsonString(state.machine));
    member(out, "application", jsonString(state.application));
    return out + "}";
}

std::optional<EngineStatus> parseEngineStatusJson(std::string_view json) {
    auto object = parseFlatJsonObject(json);
    if (!object) return std::nullopt;
    // The state is required, and a name that is not stored anywhere rejects the whole record.
    const auto name = object->strings.find("state");
    if (name == object->strings.end()) return std::nullopt;
    EngineStatus state;
    const auto run = runStateNamed(name->second);
    if (!run) return std::nullopt;
    state.state = *run;
    // A missing string key leaves that field at its default.
    for (auto [field, key] : {std::pair{&EngineStatus::id, "id"}, {&EngineStatus::machine, "machine"},
                              {&EngineStatus::application, "application"}, {&EngineStatus::silencedBy, "silenced_by"},
                              {&EngineStatus::silenceReason, "silence_reason"},
                              {&EngineStatus::acknowledgedBy, "acknowledged_by"}, {&EngineStatus::nextWindow, "next_window"}})
        if (auto found = object->strings.find(key); found != object->strings.end()) state.*field = found->second;
    for (auto [field, key] : {std::pair{&EngineStatus::hangs, "hangs"}, {&EngineStatus::recoveries, "recoveries"},
                              {&EngineStatus::restarts, "restarts"}, {&EngineStatus::mails, "mails"},
                              {&EngineStatus::mailFailures, "mail_failures"},
                              {&EngineStatus::webhookFailures, "webhook_failures"}}) {
        const auto found = object->numbers.find(key);
        if (found == object->numbers.end()) continue;
        // A missing counter stays at its default, but a negative one rejects the record.
        if (found->second < 0) return std::nullopt;
        state.*field = static_cast<std::uint64_t>(found->second);
    }
    // Check durations exist only with check_buckets. Then checks, check_ms and check_ms_sum are
    // all required and must not be negative; without the buckets, those numbers are ignored.
    if (const auto buckets = object->strings.find("check_buckets"); buckets != object->strings.end()) {
        const auto counts = CheckDurations::parseBuckets(buckets->second);
        if (!counts) return std::nullopt;
        CheckDurations checks;
        checks.buckets = *counts;
        for (auto [field, key] : {std::pair{&CheckDurations::count, "checks"}, {&CheckDurations::lastMs, "check_ms"},
                                  {&CheckDurations::sumMs, "check_ms_sum"}}) {
            const auto found = object->numbers.find(key);
            if (found == object->numbers.end() || found->second < 0) return std::nullopt;
            checks.*field = static_cast<std::uint64_t>(found->second);
        }
        state.checks = checks;
    }
    for (auto [field, key] : {std::pair{&EngineStatus::lastHeartbeat, "last_heartbeat"}, {&EngineStatus::time, "time"},
                              {&EngineStatus::since, "since"}, {&EngineStatus::silencedUntil, "silenced_until"},
                              {&EngineStatus::certificateExpiry, "certificate_expiry"},
                              {&EngineStatus::nextWindowStart, "next_window_start"},
                              {&EngineStatus::nextWindowEnd, "next_window_end"}})
        if (auto found = object->strings.find(key); found != object->strings.end()) {
            state.*field = parseIsoTime(found->second);
            // A time key that is present but does not parse rejects the whole record.
            if (!(state.*field)) return std::nullopt;
        }
    // Who silenced and why belong to a silence, and a window is its span: a part of either is none, as the
    // writer writes them only whole.
    if (!state.silencedUntil) {
        state.silencedBy.clear();
        state.silenceReason.clear();
    }
    if (!state.nextWindowStart || !state.nextWindowEnd) {
        state.nextWindow.clear();
        state.nextWindowStart.reset();
        state.nextWindowEnd.reset();
    }
    return state;
}

namespace {

// Gives nullopt for a file that cannot be opened, one that is too large, or one whose text does
// not parse.
std::optional<EngineStatus> readStatusFile(const std::filesystem::path& path) {
    // Far beyond what an engine writes: a file grown past it is not one of its own.
    constexpr std::streamsize kLargest = 64 * 1024;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kLargest + 1, '\0');
    // Reads one byte past the limit so that an oversized file shows: 65537 bytes are rejected
    // rather than cut short, while 65536 are parsed.
    in.read(text.data(), kLargest + 1);
    if (in.gcount() > kLargest) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parseEngineStatusJson(text);
}

}  // namespace

std::optional<EngineStatus> readEngineStatus(const std::filesystem::path& runtimeFolder, const std::string& notifyId) {
    const EngineFiles files = engineFiles(runtimeFolder, notifyId);
    auto status = readStatusFile(files.status);
    if (!status) return std::nullopt;
    // Stopped and gone are final and are left unchecked. Any other state without a held lock
    // becomes gone. isHeld answers true when the lock exists but cannot be opened, so an
    // unreadable lock keeps the stored state.
    const bool ended = status->state == EngineRunState::Stopped || status->state == EngineRunState::Gone;
    if (!ended && !EngineLock::isHeld(files.lock.string())) status->state = EngineRunState::Gone;
    return status;
}

}  // namespace tolvar::channel
