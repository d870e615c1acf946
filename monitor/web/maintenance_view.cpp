/*
 * Renders the maintenance windows for the status page and for the API. Both go through
 * shownWindows, which pairs each window with the span under way at now, or else the next span
 * after now. The HTML list and the JSON array therefore have one entry per window, in the order
 * given.
 */
#include "monitor/web/maintenance_view.h"

#include <optional>

#include "monitor/web/status_page.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"

namespace tolvar::web {

namespace {

// window points into the caller's vector, so a Shown must not outlive it. span is empty when
// nothing is under way and no next span exists.
struct Shown {
    const settings::MaintenanceWindow* window;
    bool underWay;
    std::optional<settings::WindowSpan> span;
};

std::vector<Shown> shownWindows(const std::vector<settings::MaintenanceWindow>& windows,
                                std::chrono::system_clock::time_point now) {
    std::vector<Shown> shown;
    for (const auto& window : windows) {
        // A span under way takes precedence. Only when none covers now is the next one looked for,
        // and that may be nullopt.
        if (const auto span = settings::windowAt(window, now)) shown.push_back({&window, true, span});
        else shown.push_back({&window, false, settings::nextWindow(window, now)});
    }
    return shown;
}

std::string scheduleOf(const settings::MaintenanceWindow& window) {
    // Drops a trailing " # " comment, then the first space-separated word: "A 1 2 # x" gives "1
    // 2". With no space, find gives npos, npos + 1 wraps to 0, and the whole text is kept.
    std::string schedule = window.text.substr(0, window.text.find(" # "));
    return schedule.substr(std::min(schedule.find(' ') + 1, schedule.size()));
}

}  // namespace

std::string maintenanceSectionHtml(const std::vector<settings::MaintenanceWindow>& windows,
                                   std::chrono::system_clock::time_point now) {
    // An empty result lets the page leave out the whole section.
    if (windows.empty()) return {};
    std::string html = "<section id=\"maintenance\">\n<h2>保守予定</h2>\n<ul>\n";
    for (const Shown& each : shownWindows(windows, now)) {
        const auto& window = *each.window;
        // The class "now" or "next" lets the page style a window under way apart from one to come.
        html += std::string("<li class=\"") + (each.underWay ? "now" : "next") + "\">";
        html += each.underWay ? "<strong>保守中</strong> " : "";
        // A target of "*" is shown as a fixed label instead. Name and target are escaped because
        // they come from the settings.
        html += escapeHtml(window.name) + " (" + escapeHtml(window.target == "*" ? "すべてのｱﾌﾟﾘｹｰｼｮﾝ" : window.target) + "): ";
        // Without a span, a fixed note stands in for the times.
        if (each.span)
            html += escapeHtml(journalTime(each.span->start)) + " ～ " + escapeHtml(journalTime(each.span->end));
        else
            html += "1 年以内の予定はありません";
        if (!window.reason.empty()) html += " " + escapeHtml(window.reason);
        html += "</li>\n";
    }
    return html + "</ul>\n</section>\n";
}

std::string maintenanceJson(const std::vector<settings::MaintenanceWindow>& windows,
                            std::chrono::system_clock::time_point now) {
    std::string json = "{\"windows\":[";
    bool first = true;
    for (const Shown& each : shownWindows(windows, now)) {
        const auto& window = *each.window;
        if (!first) json += ',';
        first = false;
        // A missing reason or span is written as JSON null, not as an empty string. Times here are
        // ISO, while the page uses the journal's format.
        json += "{\"name\":" + jsonString(window.name) + ",\"target\":" + jsonString(window.target) +
                ",\"schedule\":" + jsonString(scheduleOf(window)) +
                ",\"reason\":" + (window.reason.empty() ? std::string("null") : jsonString(window.reason)) +
                ",\"now\":" + (each.underWay ? "true" : "false") +
                ",\"start\":" + (each.span ? jsonString(isoTime(each.span->start)) : std::string("null")) +
                ",\"end\":" + (each.span ? jsonString(isoTime(each.span->end)) : std::string("null")) + "}";
    }
    return json + "]}\n";
}

}  // namespace tolvar::web
