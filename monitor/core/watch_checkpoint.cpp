/*
 * Keeps the watcher's state in a small key=value text file, one field per line, tagged with the
 * boot it was written in. save writes the six required fields, plus each optional group only when
 * it is set, then replaces the file atomically. load reads at most 4096 bytes and hands them to
 * parseCheckpoint, which rejects a file of another boot or one with a required number missing or
 * out of range. Times are stored as milliseconds since the steady clock's epoch and rebuilt the
 * same way.
 */
#include "monitor/core/watch_checkpoint.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/atomic_file.h"

namespace tolvar::monitor {

namespace {

// Parses the whole value as a signed integer. Returns nullopt when the key is absent, when
// anything follows the digits ("12x"), or when the value overflows long long.
std::optional<long long> number(const std::map<std::string, std::string>& fields, const char* name) {
    auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    long long value = 0;
    const std::string& text = found->second;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

WatchCheckpoint::WatchCheckpoint(std::string path, std::string bootId) : path_(std::move(path)), bootId_(std::move(bootId)) {}

std::string WatchCheckpoint::currentBootId() {
    // Only the first line is kept; when the file cannot be opened, the result is an empty string.
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

std::optional<WatchState> WatchCheckpoint::load() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // A state file is a few lines; anything longer is not one.
    text.resize(4096);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount is the number of bytes actually read, so a short file shrinks text to its real length
    // and a longer one is cut at 4096.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parseCheckpoint(text, bootId_);
}

std::optional<WatchState> parseCheckpoint(std::string_view text, const std::string& bootId) {
    std::map<std::string, std::string> fields;
    // Splits on '\n', and a last line without one runs to the end. Lines without '=' are skipped,
    // a repeated key keeps its last value, and the value is everything after the first '='.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        const auto equals = line.find('=');
        if (equals != std::string_view::npos) fields[std::string(line.substr(0, equals))] = line.substr(equals + 1);
        at = end + 1;
    }
    // operator[] inserts a missing key instead of failing, so a file without a boot line still
    // reaches this comparison.
    if (fields["boot"] != bootId) return std::nullopt;
    const auto phase = number(fields, "phase");
    const auto restart = number(fields, "restart");
    const auto unstable = number(fields, "unstable_ms");
    const auto delay = number(fields, "restart_delay_ms");
    const auto due = number(fields, "restart_due_ms");
    const auto hangs = number(fields, "hangs");
    if (!phase || !restart || !unstable || !delay || !due || !hangs) return std::nullopt;
    // The phase must lie within the enum's 0..4, and both durations must fit in uint32.
    // restart_due_ms may be any long long, and any nonzero restart value reads as true.
    if (*phase < 0 || *phase > static_cast<int>(WatchPhase::Restarted) || *unstable < 0 || *unstable > UINT32_MAX ||
        *delay < 0 || *delay > UINT32_MAX || *hangs < 0)
        return std::nullopt;
    WatchState state;
    state.phase = static_cast<WatchPhase>(*phase);
    state.latest = {*restart != 0, static_cast<std::uint32_t>(*unstable), static_cast<std::uint32_t>(*delay)};
    state.restartDue = TimePoint(std::chrono::milliseconds(*due));
    state.hangs = static_cast<std::uint64_t>(*hangs);
    // Kept by newer engines only: a file without them has no hang, silence or quiet time under way.
    const auto at = [&](const char* name) -> std::optional<TimePoint> {
        if (const auto ms = number(fields, name)) return TimePoint(std::chrono::milliseconds(*ms));
        return std::nullopt;
    };
    state.hangBegan = at("hang_began_ms");
    // An absent hang_alerted reads as false. The silence's who and why are read only when
    // silenced_until_ms parses.
    state.hangAlerted = number(fields, "hang_alerted").value_or(0) != 0;
    state.acknowledgedBy = fields["acknowledged_by"];
    state.silencedUntil = at("silenced_until_ms");
    if (state.silencedUntil) {
        state.silencedBy = fields["silenced_by"];
        state.silenceReason = fields["silence_reason"];
    }
    state.quietUntil = at("quiet_until_ms");
    // A negative count is clamped, so "-3" becomes 0.
    state.dampedHangs = static_cast<std::uint64_t>(std::max(number(fields, "damped_hangs").value_or(0), 0LL));
    return state;
}

void WatchCheckpoint::save(const WatchState& state, bool durable) const {
    std::ostringstream out;
    out << "boot=" << bootId_ << "\n"
        << "phase=" << static_cast<int>(state.phase) << "\n"
        << "restart=" << (state.latest.restart ? 1 : 0) << "\n"
        << "unstable_ms=" << state.latest.unstableMs << "\n"
        << "restart_delay_ms=" << state.latest.restartDelayMs << "\n"
        << "restart_due_ms="
        << std::chrono::duration_cast<std::chrono::milliseconds>(state.restartDue.time_since_epoch()).count() << "\n"
        << "hangs=" << state.hangs << "\n";
    const auto ms = [](TimePoint at) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    };
    // Each group is written only when set, which matches what parseCheckpoint treats as absent.
    // The bool streams as 0 or 1.
    if (state.hangBegan) out << "hang_began_ms=" << ms(*state.hangBegan) << "\nhang_alerted=" << state.hangAlerted << "\n";
    if (!state.acknowledgedBy.empty()) out << "acknowledged_by=" << state.acknowledgedBy << "\n";
    if (state.silencedUntil)
        out << "silenced_until_ms=" << ms(*state.silencedUntil) << "\nsilenced_by=" << state.silencedBy
            << "\nsilence_reason=" << state.silenceReason << "\n";
    if (state.quietUntil) out << "quiet_until_ms=" << ms(*state.quietUntil) << "\ndamped_hangs=" << state.dampedHangs << "\n";
    // The runtime folder and its engine folder are the engine's alone: made
    // closed to others, whatever the umask.
    const auto engine = std::filesystem::path(path_).parent_path();
    // Errors from both folder steps are ignored, and a folder that already exists is left as it
    // is; a failure to write surfaces from replaceFileAtomically.
    std::error_code ignored;
    std::filesystem::create_directories(engine.parent_path().parent_path(), ignored);
    for (const auto& folder : {engine.parent_path(), engine}) ::mkdir(folder.c_str(), 0700);
    replaceFileAtomically(path_, out.str(), {.durable = durable, .sweepLeftovers = false, .soleWriter = true});
}

}  // namespace tolvar::monitor
