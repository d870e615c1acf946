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

}  // namespace

std::string renderStatusPage(const std::vector<AppStatus>& apps) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>監視状況 - Tolvar</title>\n<link rel=\"stylesheet\" href=\"status.css\">\n"
        "<script src=\"status.js\" defer></script>\n</head>\n<body>\n<h1>監視状況</h1>\n"
        "<p id=\"live\" class=\"live-off\">自動更新: 停止中</p>\n";
    if (apps.empty()) return page + "<p class=\"empty\">監視するｱﾌﾟﾘｹｰｼｮﾝはありません。</p>\n</body>\n</html>\n";
    page +=
        "<table id=\"applications\">\n<thead><tr><th>監視ID</th><th>ｱﾌﾟﾘｹｰｼｮﾝ</th><th>状態</th>"
        "<th>最終ﾊｰﾄﾋﾞｰﾄ</th></tr></thead>\n<tbody>\n";
    for (const AppStatus& app : apps) page += row(app);
    return page + "</tbody>\n</table>\n</body>\n</html>\n";
}

std::string stateEventJson(const AppStatus& app) {
    return "{\"id\":" + jsonString(app.id) + ",\"name\":" + jsonString(app.name) +
           ",\"state\":" + jsonString(stateKey(app)) + ",\"state_text\":" + jsonString(stateText(app)) +
           ",\"up\":" + (isUp(app) ? "1" : "0") + ",\"last_heartbeat\":" + jsonString(lastHeartbeatText(app)) + "}";
}

}  // namespace tolvar::web
