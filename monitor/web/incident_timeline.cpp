/*
 * The incident rows are grouped into timelines, one per hang, each holding the timeline events
 * whose start falls within that hang. They are rendered as JSON and as HTML list items. Both
 * renderers read the IncidentTimeline values that incidentTimelines builds. The JSON keeps hangs
 * in order of start, while the HTML lists the latest hang first.
 */
#include "monitor/web/incident_timeline.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "monitor/web/status_page.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"

namespace tolvar::web {

namespace {

using std::chrono::system_clock;

system_clock::time_point timeOf(std::int64_t seconds) { return system_clock::time_point(std::chrono::seconds(seconds)); }

// Empty text becomes JSON null rather than an empty string.
std::string nullableText(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

const char* eventWords(const TimelineEvent& event) {
    switch (event.kind) {
        case IncidentKind::Acknowledgement: return "確認";
        case IncidentKind::Restart: return event.ran ? "再起動" : "再起動 (実行せず)";
        // Every kind not matched above gets this third label.
        default: return "ﾒﾓ";
    }
}

}  // namespace

std::vector<IncidentTimeline> incidentTimelines(std::vector<Incident> incidents) {
    // stable_sort by start keeps rows of equal start in their given order, so hangs and their
    // events come out chronologically.
    std::stable_sort(incidents.begin(), incidents.end(),
                     [](const Incident& a, const Incident& b) { return a.start < b.start; });
    std::vector<IncidentTimeline> timelines;
    for (const Incident& row : incidents)
        if (row.kind == IncidentKind::Hang) timelines.push_back({row, {}});
    for (const Incident& row : incidents) {
        if (!onTimeline(row.kind)) continue;
        for (IncidentTimeline& timeline : timelines) {
            // An event joins the first hang in start order whose span contains its start, with
            // both ends included; an open hang takes every later event. Rows outside all hangs are
            // dropped. For example, with hangs 100–200 and 150–open, an event at 180 goes only to
            // the first, and one at 250 to the second.
            if (row.start >= timeline.hang.start && (!timeline.hang.end || row.start <= *timeline.hang.end)) {
                timeline.events.push_back(timelineEvent(row));
                break;
            }
        }
    }
    return timelines;
}

std::string timelinesJson(const std::vector<IncidentTimeline>& timelines) {
    std::string json = "[";
    for (const IncidentTimeline& timeline : timelines) {
        // A size above 1 means an object already follows the opening bracket, so a comma goes
        // first.
        if (json.size() > 1) json += ',';
        json += "{\"hang\":{\"start\":" + jsonString(isoTime(timeOf(timeline.hang.start))) + ",\"end\":" +
                (timeline.hang.end ? jsonString(isoTime(timeOf(*timeline.hang.end))) : std::string("null")) +
                "},\"events\":[";
        bool first = true;
        for (const TimelineEvent& event : timeline.events) {
            // std::exchange returns the old flag and clears it, so only the first event has no
            // leading comma.
            if (!std::exchange(first, false)) json += ',';
            json += "{\"kind\":" + jsonString(incidentKindKey(event.kind)) +
                    ",\"at\":" + jsonString(isoTime(timeOf(event.at))) + ",\"by\":" + nullableText(event.by) +
                    ",\"text\":" + nullableText(event.text) + "}";
        }
        json += "]}";
    }
    return json + "]";
}

std::string timelinesHtml(const std::vector<IncidentTimeline>& timelines) {
    std::string html;
    // Iterating in reverse puts the latest hang at the top of the page's list.
    for (auto timeline = timelines.rbegin(); timeline != timelines.rend(); ++timeline) {
        // An open hang shows a fixed word in place of its end time. Times, the author and note
        // text are escaped, and the constant labels are not.
        html += "<li><span class=\"time\">" + escapeHtml(journalTime(timeOf(timeline->hang.start))) + " ～ " +
                (timeline->hang.end ? escapeHtml(journalTime(timeOf(*timeline->hang.end))) : std::string("継続中")) +
                "</span> 応答なし";
        if (!timeline->events.empty()) {
            html += "\n<ol class=\"events\">\n";
            for (const TimelineEvent& event : timeline->events) {
                html += "<li class=\"" + std::string(incidentKindKey(event.kind)) + "\"><span class=\"time\">" +
                        escapeHtml(journalTime(timeOf(event.at))) + "</span> " + eventWords(event) + " " +
                        escapeHtml(event.by) + (event.text.empty() ? "" : ": " + escapeHtml(event.text)) + "</li>\n";
            }
            html += "</ol>";
        }
        html += "</li>\n";
    }
    return html;
}

}  // namespace tolvar::web
