#pragma once
// An application's incident list as the console shows it: the machine's
// history read as it stands, each row in words, and the uptimes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/incident_store.h"

namespace tolvar::console {

// What someone did during a hang: an acknowledgement, a note, a restart.
struct TimelineEntry {
    IncidentKind kind = IncidentKind::Note;
    std::string at;    // local time, as the journals write it
    std::string what;  // 確認済み, ﾒﾓ, 再起動, 再起動 (実行せず)
    std::string by;
    std::string text;  // a note's words or an acknowledgement's comment
    bool operator==(const TimelineEntry&) const = default;
};

struct IncidentLine {
    IncidentKind kind = IncidentKind::Hang;
    std::string what;      // the kind in words: 応答なし, 保守中, ...
    std::string start;     // local time, as the journals write it
    std::string end;       // "継続中" while it lasts
    std::string duration;  // "1 時間 5 分 3 秒"; empty for what has no length
    int restarts = 0;
    int alertsSent = 0;
    std::string detail;
    bool lasting = false;
    std::vector<TimelineEntry> timeline;  // a hang's: what fell inside it, oldest first
};

struct IncidentListing {
    std::vector<IncidentLine> lines;  // the latest first
    std::string uptime24h, uptime7d, uptime30d;
    std::optional<std::string> downSince;  // local time
    // The earliest time the listed rows know of; before it, nothing is known.
    std::optional<std::int64_t> knownSince;
    // The hangs of the last 24 hours, cut to them: (start, end) in seconds since 1970.
    std::vector<std::pair<std::int64_t, std::int64_t>> downs24h;
};

// The rows since days ago and the uptimes as of now (seconds since 1970).
IncidentListing listIncidents(const IncidentStore& store, std::int32_t applicationId, std::int64_t now,
                              int days = 30);

// The uptime of the last 24 hours in words, as the main list shows it; empty
// when the history knows nothing of the application (never watched here).
std::string uptime24hText(const IncidentStore& store, std::int32_t applicationId, std::int64_t now);

const char* incidentWhat(IncidentKind kind);
std::string durationText(std::int64_t seconds);
std::string uptimeText(double share);  // "99.93 %"

}  // namespace tolvar::console
