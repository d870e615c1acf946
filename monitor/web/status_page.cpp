/*
 * Builds the status page's HTML and each row's JSON event from the applications' status and a
 * PageView. Each application first becomes a RowView (localRow for this machine's, remoteRow for
 * the fleet's), and both the table and the event JSON are written from that view. renderStatusPage
 * writes this machine's section, then the maintenance HTML and the action panel, then one section
 * per remote machine. For those sections it walks the fleet's rows, sorted by machine, alongside
 * its machine list. Timelines and journals are added only for a reader who logged in, and the
 * optional local columns appear only when some row fills them.
 */
#include "monitor/web/status_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "monitor/web/action_panel.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"

namespace tolvar::web {

using channel::EngineRunState;

// An application is up only while its engine reports Watching; an application with no engine is
// not up.
bool isUp(const AppStatus& app) { return app.engine && app.engine->state == EngineRunState::Watching; }

// "none" marks a row with no engine, apart from every run state's name.
std::string stateKey(const AppStatus& app) { return app.engine ? channel::runStateName(app.engine->state) : "none"; }

std::string stateText(const AppStatus& app, std::chrono::system_clock::time_point now) {
    // With no engine, the application reads as stopped in the console's words.
    if (!app.engine) return channel::runStateText(EngineRunState::Stopped);
    return channel::stateColumnText(app.engine->state, app.engine, now);
}

std::string lastHeartbeatText(const AppStatus& app) {
    if (!app.engine || !app.engine->lastHeartbeat) return {};
    return journalTime(*app.engine->lastHeartbeat);
}

// Escapes the five characters that matter in HTML text and quoted attributes; names, ids, messages
// and users pass through here before reaching the page.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Division floors, so 59 s gives "たった今から", 119 s gives "1 分前から", 7199 s gives "1 時間前から" and 90000
// s gives "1 日前から". A since later than now also falls under 60.
std::string sinceWords(std::int64_t since, std::int64_t now) {
    const std::int64_t seconds = now - since;
    if (seconds < 60) return "たった今から";
    if (seconds < 3600) return std::to_string(seconds / 60) + " 分前から";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " 時間前から";
    return std::to_string(seconds / 86400) + " 日前から";
}

std::string hangBar(const HangSpans& hangs, std::optional<std::int64_t> knownSince, std::int64_t now) {
    // The window runs from 86400 seconds before now to now, cut into kBarSegments cells of 30
    // minutes each.
    return dayBarCells(hangs, knownSince, now - 24 * 3600, now, kBarSegments);
}

namespace {

// As /api/applications tells them.
void showAttention(RowView& row, const channel::EngineStatus& engine, std::chrono::system_clock::time_point now) {
    // silencedUntil is set only while the silence still lasts at now; an expired one leaves it
    // empty.
    if (channel::silencedAt(engine, now)) row.silencedUntil = engine.silencedUntil;
    // Any recorded acknowledger counts as acknowledged.
    row.acknowledged = !engine.acknowledgedBy.empty();
}

bool isDownState(EngineRunState state) {
    // Only these three states count as down; stopped or none does not.
    return state == EngineRunState::Hung || state == EngineRunState::RestartPending || state == EngineRunState::Gone;
}

// Down to a tenth, never up: 99.96 % is not shown as a whole day.
std::string uptimeText(std::optional<double> ratio) {
    if (!ratio) return "―";
    char text[16];
    // For example, 0.99996 becomes floor(999.96) / 10 = 99.9, printed as "99.9%".
    std::snprintf(text, sizeof text, "%.1f%%", std::floor(*ratio * 1000.0) / 10.0);
    return text;
}

const char* markOf(const RowView& row) {
    // Down takes precedence over the state name, and unknown is checked before watching.
    if (row.down) return "✖";
    if (row.state == "unknown") return "？";
    if (row.state == "watching") return "✔";
    return "・";
}

std::string barHtml(const std::string& bar) {
    if (bar.empty()) return "―";
    // Counts the down cells for the screen reader's label; for example, 3 down cells of 48 read
    // "3/48". An empty bar (history unknown) shows a dash instead.
    const auto down = std::count(bar.begin(), bar.end(), static_cast<char>(BarCell::Down));
    std::string html = "<span class=\"bar\" role=\"img\" aria-label=\"24 時間のうち応答なしの区間 " + std::to_string(down) +
                       "/" + std::to_string(bar.size()) + "\">";
    for (char part : bar) {
        switch (static_cast<BarCell>(part)) {
            case BarCell::Down: html += "<i class=\"d\"></i>"; break;
            case BarCell::Unknown: html += "<i class=\"u\"></i>"; break;
            default: html += "<i></i>";
        }
    }
    return html + "</span>";
}

// This machine's columns that only some applications fill: shown only when one does.
struct LocalColumns {
    bool check = false;        // 応答時間: an application its engine checks
    bool maintenance = false;  // 保守: a window under way or to come
};

// The cells must follow the headers appendTableHead writes with the same local flag and columns.
// The bar and uptime cells come only for local rows, and the check and maintenance cells only when
// their columns are on.
void appendRow(std::string& html, const RowView& row, std::int64_t now, LocalColumns columns = {}) {
    html += "<tr id=\"app-" + escapeHtml(row.key) + "\" class=\"state-" + row.state + (row.down ? " down" : "") +
            "\"><td class=\"mark\" aria-hidden=\"true\">" + markOf(row) + "</td><td class=\"state\">" +
            escapeHtml(row.stateText) + "</td><td class=\"name\">" + escapeHtml(row.name) + "</td><td class=\"id\">" +
            escapeHtml(row.notifyId) + "</td>";
    // data-since carries Unix seconds so the page's script can rewrite the words as time passes.
    if (row.since)
        html += "<td class=\"since\" data-since=\"" + std::to_string(*row.since) + "\">" + sinceWords(*row.since, now) + "</td>";
    else
        html += "<td class=\"since\"></td>";
    if (row.local)
        html += "<td class=\"bar\">" + barHtml(row.bar) + "</td><td class=\"uptime\">" + uptimeText(row.uptime24h) + "</td>";
    html += "<td class=\"heartbeat\">" + escapeHtml(row.lastHeartbeat) + "</td>";
    if (columns.check)
        html += "<td class=\"check\">" + (row.lastCheckMs ? std::to_string(*row.lastCheckMs) + " ms" : std::string()) + "</td>";
    if (columns.maintenance) html += "<td class=\"maintenance\">" + escapeHtml(row.maintenance) + "</td>";
    html += "</tr>\n";
}

void appendTableHead(std::string& html, bool local, LocalColumns columns = {}) {
    html += "<table class=\"applications\"";
    // Only the local table gets this id, so the page holds one element with it.
    if (local) html += " id=\"applications\"";
    html += ">\n<thead><tr><th class=\"mark\"></th><th>状態</th><th>ｱﾌﾟﾘｹｰｼｮﾝ</th><th>監視ID</th><th>いつから</th>";
    if (local) html += "<th>24 時間</th><th>稼働率 (24 時間)</th>";
    html += "<th>最終ﾊｰﾄﾋﾞｰﾄ</th>";
    if (columns.check) html += "<th>応答時間</th>";
    if (columns.maintenance) html += "<th>保守</th>";
    html += "</tr></thead>\n<tbody>\n";
}

// The down count is written even when zero, only hidden, so the script can show it without
// rebuilding the heading.
void appendMachineHead(std::string& html, const std::string& machine, bool local, std::size_t rows, std::size_t down) {
    html += "<section class=\"machine " + std::string(local ? "local" : "remote") + "\" data-machine=\"" +
            escapeHtml(machine) + "\">\n<h2><span class=\"machine-name\">" + escapeHtml(machine) + "</span>" +
            (local ? " <span class=\"here\">(このﾏｼﾝ)</span>" : "") + " <span class=\"count\">" + std::to_string(rows) +
            " 件</span> <span class=\"down-count\"" + (down == 0 ? " hidden" : "") + ">✖ <span class=\"n\">" +
            std::to_string(down) + "</span> 件 応答なし</span></h2>\n";
}

// machine and application: another machine's, as tolvar-notify listen names them.
void appendJournalItem(std::string& html, const JournalLine& line, const std::string& machine = {},
                       const std::string& application = {}) {
    html += line.error ? "<li class=\"error\">" : "<li>";
    if (!machine.empty()) html += "<span class=\"machine\">[" + escapeHtml(machine) + "]</span> ";
    if (!line.time.empty()) html += "<span class=\"time\">" + escapeHtml(line.time) + "</span> ";
    if (!application.empty()) html += "<span class=\"app\">" + escapeHtml(application) + "</span> ";
    html += escapeHtml(line.message) + "</li>\n";
}

// The application's name as its engine's state names it; empty while none came.
std::string remoteName(const FleetSnapshot& fleet, const std::string& machine, const std::string& notifyId) {
    // The binary search relies on fleet.apps being sorted by machine, then notify id; lower_bound
    // gives the first row not below the key, which is then compared exactly.
    const auto found = std::lower_bound(fleet.apps.begin(), fleet.apps.end(), std::pair(machine, notifyId),
                                        [](const std::shared_ptr<const RemoteApp>& app, const auto& key) {
                                            return std::tie(app->machine, app->notifyId) < std::tie(key.first, key.second);
                                        });
    if (found == fleet.apps.end() || (*found)->machine != machine || (*found)->notifyId != notifyId) return {};
    return (*found)->engine.application;
}

// The other machines' notices, each machine's newest last; every line names
// its machine and application, as the journals there would.
std::string remoteNoticesHtml(const FleetSnapshot& fleet) {
    std::string html;
    for (const auto& [machine, notices] : fleet.notices) {
        // A machine with no notices gets no heading at all.
        if (notices->empty()) continue;
        html += "<h3>" + escapeHtml(machine) + " の通知</h3>\n<ol class=\"journal remote\" data-machine=\"" +
                escapeHtml(machine) + "\">\n";
        for (const RemoteNotice& notice : *notices) {
            const std::string name = remoteName(fleet, notice.machine, notice.notifyId);
            // The application label is the notify id, followed by a space and the name once one is
            // known.
            appendJournalItem(html, notice.line, notice.machine, notice.notifyId + (name.empty() ? "" : " " + name));
        }
        html += "</ol>\n";
    }
    return html;
}

// Each application's last lines, newest last; the time is the engine's.
std::string journalSection(const std::vector<AppStatus>& apps, const PageView& view) {
    std::string section = "<section id=\"journal\">\n<h2>最近のﾛｸﾞ</h2>\n";
    for (const AppStatus& app : apps) {
        const auto lines = view.journals.find(app.id);
        // The order follows apps rather than the map's keys; an application with no lines is
        // skipped.
        if (lines == view.journals.end() || lines->second.empty()) continue;
        section += "<h3>" + escapeHtml(app.id) + " " + escapeHtml(app.name) + "</h3>\n<ol class=\"journal\">\n";
        for (const JournalLine& line : lines->second) appendJournalItem(section, line);
        section += "</ol>\n";
    }
    if (view.fleet) section += remoteNoticesHtml(*view.fleet);
    return section + "</section>\n";
}

// Each application's hangs of late with their acknowledgements, notes and restarts.
std::string timelineSection(const std::vector<AppStatus>& apps, const PageView& view) {
    std::string section;
    for (const AppStatus& app : apps) {
        const auto timelines = view.timelines.find(app.id);
        if (timelines == view.timelines.end() || timelines->second.empty()) continue;
        section += "<h3>" + escapeHtml(app.id) + " " + escapeHtml(app.name) + "</h3>\n<ol class=\"timeline\">\n" +
                   timelinesHtml(timelines->second) + "</ol>\n";
    }
    // The whole section is left out when no application has a timeline.
    return section.empty() ? section : "<section id=\"timeline\">\n<h2>障害の経過</h2>\n" + section + "</section>\n";
}

// A machine whose broker cannot be reached: its rows are what came last.
std::string linkNote(const RemoteMachine& machine, bool loggedIn) {
    if (machine.known()) return {};
    std::string note = "<p class=\"link-problem\">✖ ";
    // An empty problem means the broker could not be reached; a problem set means the machine's
    // configuration is wrong.
    note += machine.problem.empty() ? "ﾌﾞﾛｰｶに接続できません。状態は最後に届いたものです。"
                                    : "このﾏｼﾝは設定の誤りで監視できません。";
    // The reason names the broker or a file: only for a user.
    if (loggedIn) note += " " + escapeHtml(machine.problem.empty() ? machine.link.reason : machine.problem);
    return note + "</p>\n";
}

}  // namespace

RowView localRow(const AppStatus& app, const std::string& machine, const LocalHistory* history,
                 std::chrono::system_clock::time_point now) {
    RowView row;
    // A local row's key is its id. A remote row's key is prefixed with its machine, so keys stay
    // distinct across machines.
    row.key = app.id;
    row.machine = machine;
    row.notifyId = app.id;
    row.name = app.name;
    row.state = stateKey(app);
    row.stateText = stateText(app, now);
    row.down = app.engine && isDownState(app.engine->state);
    row.lastHeartbeat = lastHeartbeatText(app);
    if (app.engine) showAttention(row, *app.engine, now);
    if (app.engine && app.engine->checks) row.lastCheckMs = app.engine->checks->lastMs;
    // Without history, since, uptime and bar stay empty, and the bar cell shows a dash.
    if (history) {
        row.since = history->since;
        row.uptime24h = history->uptime24h;
        row.bar = history->bar;
    }
    return row;
}

RowView remoteRow(const RemoteApp& app, const RemoteMachine& machine, std::chrono::system_clock::time_point now) {
    RowView row;
    row.key = app.machine + "/" + app.notifyId;
    row.machine = app.machine;
    row.notifyId = app.notifyId;
    row.name = app.engine.application;
    const bool known = machine.known();
    // Until the machine is known, the state reads "unknown" whatever the engine last said, and the
    // row is never down.
    row.state = known ? channel::runStateName(app.engine.state) : "unknown";
    row.stateText = known ? channel::stateColumnText(app.engine.state, app.engine, now) : remoteStateText(app, machine);
    row.down = known && isDownState(app.engine.state);
    row.since = app.since;
    if (app.engine.lastHeartbeat) row.lastHeartbeat = journalTime(*app.engine.lastHeartbeat);
    showAttention(row, app.engine, now);
    // Setting local to false keeps the bar and uptime out of both the HTML row and the JSON event.
    row.local = false;
    return row;
}

std::string renderStatusPage(const std::vector<AppStatus>& apps, const PageView& view) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>監視状況 - Tolvar</title>\n<link rel=\"stylesheet\" href=\"status.css\">\n"
        "<script src=\"status.js\" defer></script>\n</head>\n<body data-now=\"" + std::to_string(view.now) +
        "\" data-fleet=\"" + escapeHtml(view.fleetCursor) + "\">\n<h1>監視状況</h1>\n<p id=\"live\" class=\"live-off\">自動更新: 停止中</p>\n";
    if (!view.user.empty()) page += "<p id=\"user\">ﾛｸﾞｲﾝ中: " + escapeHtml(view.user) + "</p>\n";
    else if (view.loginOffered) page += "<p id=\"login\"><a href=\"login\">ﾛｸﾞｲﾝ</a>するとﾛｸﾞも表示します。</p>\n";
    const bool loggedIn = !view.user.empty();

    std::vector<RowView> local;
    local.reserve(apps.size());
    std::size_t down = 0;
    LocalColumns columns;
    for (const AppStatus& app : apps) {
        const auto history = view.history.find(app.id);
        local.push_back(localRow(app, view.machine, history == view.history.end() ? nullptr : &history->second));
        // The maintenance text is judged by the clock's now, not by view.now.
        local.back().maintenance = rowMaintenanceText(view.windows, app.id, std::chrono::system_clock::now());
        // Each optional column turns on once any row fills it and stays on.
        columns.check = columns.check || local.back().lastCheckMs;
        columns.maintenance = columns.maintenance || !local.back().maintenance.empty();
        down += local.back().down ? 1 : 0;
    }
    // The heading goes first but needs the row count and down count, so every row is built before
    // anything is written.
    appendMachineHead(page, view.machine, true, local.size(), down);
    if (apps.empty()) {
        page += "<p class=\"empty\">監視するｱﾌﾟﾘｹｰｼｮﾝはありません。</p>\n";
    } else {
        appendTableHead(page, true, columns);
        for (const RowView& row : local) appendRow(page, row, view.now, columns);
        page += "</tbody>\n</table>\n";
    }
    page += "</section>\n";
    page += view.maintenanceHtml;
    // Actions are offered only to a reader who logged in, with a token, and when there is at least
    // one application.
    if (loggedIn && !view.actionToken.empty() && !apps.empty()) page += actionPanelHtml(apps, view.actionToken);

    if (view.fleet) {
        // Both sorted by machine: one walk over the rows.
        const auto& rows = view.fleet->apps;
        auto next = rows.begin();
        for (const RemoteMachine& machine : view.fleet->machines) {
            while (next != rows.end() && (*next)->machine < machine.machine) ++next;
            const auto first = next;
            std::size_t count = 0, machineDown = 0;
            std::string body;
            // The rows go into body first because the machine heading needs their count and down
            // count.
            for (; next != rows.end() && (*next)->machine == machine.machine; ++next, ++count) {
                const RowView row = remoteRow(**next, machine);
                machineDown += row.down ? 1 : 0;
                appendRow(body, row, view.now);
            }
            appendMachineHead(page, machine.machine, false, count, machineDown);
            page += "<p class=\"history-note\">このﾏｼﾝの履歴と稼働率は、そのﾏｼﾝの tolvar-web にあります。</p>\n";
            page += linkNote(machine, loggedIn);
            // When first equals next after the loop, this machine had no rows.
            if (first == next) {
                page += "<p class=\"empty\">まだ何も届いていません。</p>\n";
            } else {
                // Remote tables take no optional columns; appendRow is called with the defaults to
                // match.
                appendTableHead(page, false);
                page += body + "</tbody>\n</table>\n";
            }
            page += "</section>\n";
        }
    }
    if (loggedIn) page += timelineSection(apps, view) + journalSection(apps, view);
    return page + "</body>\n</html>\n";
}

std::string rowMaintenanceText(const std::vector<settings::MaintenanceWindow>& windows, const std::string& notifyId,
                               std::chrono::system_clock::time_point now) {
    const settings::WindowsOf of = settings::windowsOf(windows, notifyId, now);
    if (of.current) return "保守中 " + of.currentName + " ～ " + journalTime(of.current->end);
    if (of.next) return "次の保守 " + of.nextName + " " + journalTime(of.next->start) + " ～ " + journalTime(of.next->end);
    return {};
}

std::string rowEventJson(const RowView& row) {
    // "up" is derived from the state "watching", so a remote row whose broker is unreached
    // ("unknown") is never up.
    std::string json = "{\"key\":" + jsonString(row.key) + ",\"machine\":" + jsonString(row.machine) +
                       ",\"id\":" + jsonString(row.notifyId) + ",\"name\":" + jsonString(row.name) +
                       ",\"state\":" + jsonString(row.state) + ",\"state_text\":" + jsonString(row.stateText) +
                       ",\"down\":" + (row.down ? "1" : "0") + ",\"up\":" + (row.state == "watching" ? "1" : "0") +
                       ",\"since\":" + (row.since ? std::to_string(*row.since) : "null") +
                       ",\"last_heartbeat\":" + jsonString(row.lastHeartbeat) +
                       ",\"silenced_until\":" + (row.silencedUntil ? jsonString(isoTime(*row.silencedUntil)) : "null") +
                       ",\"acknowledged\":" + (row.acknowledged ? "true" : "false");
    // The uptime goes out as the same formatted text the table shows, for example "99.9%".
    if (row.local && row.uptime24h) json += ",\"uptime_24h\":" + jsonString(uptimeText(row.uptime24h));
    if (row.local && !row.bar.empty()) json += ",\"bar\":" + jsonString(row.bar);
    if (row.lastCheckMs) json += ",\"check_ms\":" + std::to_string(*row.lastCheckMs);
    return json + "}";
}

std::vector<JournalLine> shownJournalLines(const std::vector<JournalLine>& lines, std::size_t count) {
    std::vector<JournalLine> shown;
    for (const JournalLine& line : lines)
        if (isShownJournalLine(line)) shown.push_back(line);
    // Keeps the last count lines in order: for 10 shown lines and a count of 3, the 8th to 10th
    // remain; a count of 0 leaves none.
    if (shown.size() > count) shown.erase(shown.begin(), shown.end() - static_cast<std::ptrdiff_t>(count));
    return shown;
}

}  // namespace tolvar::web
