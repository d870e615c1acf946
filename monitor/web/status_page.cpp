#include "monitor/web/status_page.h"

#include "platform/iso_time.h"
#include "platform/json_string.h"

namespace tolvar::web {

using channel::EngineRunState;

bool isUp(const AppStatus& app) { return app.engine && app.engine->state == EngineRunState::Watching; }

std::string stateKey(const AppStatus& app) { return app.engine ? channel::runStateName(app.engine->state) : "none"; }

std::string stateText(const AppStatus& app) {
    if (!app.engine) return channel::runStateText(EngineRunState::Stopped);
    return channel::runStateText(app.engine->state);
}

std::string lastHeartbeatText(const AppStatus& app) {
    if (!app.engine || !app.engine->lastHeartbeat) return {};
    return journalTime(*app.engine->lastHeartbeat);
}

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

namespace {

std::string row(const AppStatus& app) {
    const std::string id = escapeHtml(app.id);
    return "<tr id=\"app-" + id + "\" class=\"state-" + stateKey(app) + "\"><td class=\"id\">" + id +
           "</td><td class=\"name\">" + escapeHtml(app.name) + "</td><td class=\"state\">" + stateText(app) +
           "</td><td class=\"heartbeat\">" + escapeHtml(lastHeartbeatText(app)) + "</td></tr>\n";
}

// Each application's last lines, newest last; the time is the engine's.
std::string journalSection(const std::vector<AppStatus>& apps, const PageView& view) {
    std::string section = "<section id=\"journal\">\n<h2>最近のﾛｸﾞ</h2>\n";
    for (const AppStatus& app : apps) {
        const auto lines = view.journals.find(app.id);
        if (lines == view.journals.end() || lines->second.empty()) continue;
        section += "<h3>" + escapeHtml(app.id) + " " + escapeHtml(app.name) + "</h3>\n<ol class=\"journal\">\n";
        for (const JournalLine& line : lines->second) {
            section += line.error ? "<li class=\"error\">" : "<li>";
            if (!line.time.empty()) section += "<span class=\"time\">" + escapeHtml(line.time) + "</span> ";
            section += escapeHtml(line.message) + "</li>\n";
        }
        section += "</ol>\n";
    }
    return section + "</section>\n";
}

}  // namespace

std::string renderStatusPage(const std::vector<AppStatus>& apps, const PageView& view) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>監視状況 - Tolvar</title>\n<link rel=\"stylesheet\" href=\"status.css\">\n"
        "<script src=\"status.js\" defer></script>\n</head>\n<body>\n<h1>監視状況</h1>\n"
        "<p id=\"live\" class=\"live-off\">自動更新: 停止中</p>\n";
    if (!view.user.empty()) page += "<p id=\"user\">ﾛｸﾞｲﾝ中: " + escapeHtml(view.user) + "</p>\n";
    else if (view.loginOffered) page += "<p id=\"login\"><a href=\"login\">ﾛｸﾞｲﾝ</a>するとﾛｸﾞも表示します。</p>\n";
    if (apps.empty()) return page + "<p class=\"empty\">監視するｱﾌﾟﾘｹｰｼｮﾝはありません。</p>\n</body>\n</html>\n";
    page +=
        "<table id=\"applications\">\n<thead><tr><th>監視ID</th><th>ｱﾌﾟﾘｹｰｼｮﾝ</th><th>状態</th>"
        "<th>最終ﾊｰﾄﾋﾞｰﾄ</th></tr></thead>\n<tbody>\n";
    for (const AppStatus& app : apps) page += row(app);
    page += "</tbody>\n</table>\n";
    if (!view.user.empty()) page += journalSection(apps, view);
    return page + "</body>\n</html>\n";
}

std::string stateEventJson(const AppStatus& app) {
    return "{\"id\":" + jsonString(app.id) + ",\"name\":" + jsonString(app.name) +
           ",\"state\":" + jsonString(stateKey(app)) + ",\"state_text\":" + jsonString(stateText(app)) +
           ",\"up\":" + (isUp(app) ? "1" : "0") + ",\"last_heartbeat\":" + jsonString(lastHeartbeatText(app)) + "}";
}

}  // namespace tolvar::web
