/*
 * Turns the store's rows for one application into the console's listing. Each row gets its kind in
 * words and its start and end in local time. Hangs, silences and engine starts also get a
 * duration. Each hang collects the timeline rows that fall inside it. Hangs are also clipped to
 * the last 24 hours in downs24h, and the earliest start seen is kept. The 24-hour, 7-day and
 * 30-day uptimes come from the store's summary.
 */
#include "console/core/incident_history.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "history/incident_timeline.h"
#include "platform/iso_time.h"

namespace tolvar::console {

namespace {


std::string localTime(std::int64_t seconds) {
    return journalTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

// When timelineEvent reports that the action did not run, " (実行せず)" is appended to its what.
TimelineEntry timelineEntry(const Incident& row) {
    const TimelineEvent event = timelineEvent(row);
    return {row.kind, localTime(row.start), std::string(incidentWhat(row.kind)) + (event.ran ? "" : " (実行せず)"),
            event.by, event.text};
}

}  // namespace

const char* incidentWhat(IncidentKind kind) {
    switch (kind) {
        case IncidentKind::Hang: return "応答なし";
        case IncidentKind::Silence: return "保守中";
        case IncidentKind::Acknowledgement: return "確認済み";
        case IncidentKind::EngineStart: return "監視ｻｰﾋﾞｽ開始";
        case IncidentKind::EngineStop: return "監視ｻｰﾋﾞｽ停止";
        case IncidentKind::EngineLost: return "監視ｻｰﾋﾞｽ異常終了";
        case IncidentKind::Note: return "ﾒﾓ";
        case IncidentKind::Restart: return "再起動";
        case IncidentKind::StartAsked: return "監視開始の要求";
        case IncidentKind::StopAsked: return "監視停止の要求";
    }
    return "?";
}

std::string durationText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60;
    std::string text;
    auto part = [&](std::int64_t value, const char* unit) {
        if (!text.empty()) text += ' ';
        text += std::to_string(value) + ' ' + unit;
    };
    // Only the two largest units are shown: 90061 s reads "1 日 1 時間", 3903 s reads "1 時間 5 分", 125
    // s reads "2 分 5 秒", and 0 s or any negative reads "0 秒".
    if (days > 0) part(days, "日");
    if (days > 0 || hours > 0) part(hours, "時間");
    if (days == 0 && (hours > 0 || minutes > 0)) part(minutes, "分");
    if (days == 0 && hours == 0) part(seconds % 60, "秒");
    return text;
}

std::string uptimeText(double share) {
    // Floored, so an application that was down at all never shows 100.00 %.
    const double hundredths = std::floor(share * 10000.0 + 1e-9);
    char text[16];
    std::snprintf(text, sizeof text, "%.2f %%", hundredths / 100.0);
    return text;
}

std::string uptime24hText(const IncidentStore& store, std::int32_t applicationId, std::int64_t now) {
    if (!store.latestTime(applicationId)) return {};
    return uptimeText(store.uptime(applicationId, now - 86400, now));
}

IncidentListing listIncidents(const IncidentStore& store, std::int32_t applicationId, std::int64_t now,
                              int days) {
    IncidentListing listing;
    // Rows are asked for from days*86400 seconds before now; std::int64_t{days} widens before the
    // multiplication, so a large day count cannot overflow int.
    const std::vector<Incident> rows = store.incidents(applicationId, now - std::int64_t{days} * 86400);
    for (const Incident& row : rows) {
        IncidentLine line;
        line.kind = row.kind;
        line.what = incidentWhat(row.kind);
        line.start = localTime(row.start);
        line.lasting = !row.end.has_value();
        line.end = row.end ? localTime(*row.end) : "継続中";
        // Only these kinds have a length, and an open one is measured up to now.
        const bool hasLength = row.kind == IncidentKind::Hang || row.kind == IncidentKind::Silence ||
                               row.kind == IncidentKind::EngineStart;
        if (hasLength) line.duration = durationText(row.end.value_or(now) - row.start);
        if (row.kind == IncidentKind::Hang) {
            // Each hang is clipped to [now-86400, now]. A hang that started 30 hours ago and ended
            // 20 hours ago gives (now-86400, now-72000). One wholly older than that gives to <=
            // from and is skipped. Inserting at the front turns the rows' latest-first order
            // around.
            const std::int64_t from = std::max(row.start, now - 86400), to = std::min(row.end.value_or(now), now);
            if (to > from) listing.downs24h.emplace(listing.downs24h.begin(), from, to);  // oldest first
        }
        // knownSince ends as the smallest start over all rows, not the first row's.
        listing.knownSince = std::min(listing.knownSince.value_or(row.start), row.start);
        line.restarts = row.restarts;
        line.alertsSent = row.alertsSent;
        line.detail = row.detail;
        // A timeline row belongs to a hang when it starts between the hang's start and its end (or
        // now while it lasts), with both bounds included.
        if (row.kind == IncidentKind::Hang) {
            // The rows are the latest first: walked backwards, the timeline is the oldest first.
            for (auto other = rows.rbegin(); other != rows.rend(); ++other)
                if (onTimeline(other->kind) && other->start >= row.start && other->start <= row.end.value_or(now))
                    line.timeline.push_back(timelineEntry(*other));
        }
        listing.lines.push_back(std::move(line));
    }
    // The uptimes and downSince come from the store's summary, not from the listed rows, so days
    // does not change them.
    const ApplicationHistory summary = store.summary(applicationId, now);
    listing.uptime24h = uptimeText(summary.uptime24h);
    listing.uptime7d = uptimeText(summary.uptime7d);
    listing.uptime30d = uptimeText(summary.uptime30d);
    if (summary.downSince) listing.downSince = localTime(*summary.downSince);
    return listing;
}

}  // namespace tolvar::console
