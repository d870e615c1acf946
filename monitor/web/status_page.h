#pragma once
// The status page: its first HTML, made on the server so that it shows every
// application's state without JavaScript, and the data of the live updates
// (one JSON object per application, sent as a server-sent event).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/web/app_status.h"
#include "monitor/web/journal_tail.h"

namespace tolvar::web {

// The state in the console's words (監視中, 停止中, ...).
std::string stateText(const AppStatus& app);
// "yyyy/mm/dd hh:mm:ss" local time, empty before the first heartbeat.
std::string lastHeartbeatText(const AppStatus& app);

std::string escapeHtml(std::string_view text);

// What the page shows besides the states, by who reads it.
struct PageView {
    bool loginOffered = false;  // users are configured and this reader is none of them
    std::string user;           // who logged in; empty: nobody
    // The last journal lines of each application by id; only ever filled
    // for a reader who logged in.
    std::map<std::string, std::vector<JournalLine>> journals;
};

std::string renderStatusPage(const std::vector<AppStatus>& apps, const PageView& view = {});

// {"id", "name", "state", "state_text", "up", "last_heartbeat"}
std::string stateEventJson(const AppStatus& app);

}  // namespace tolvar::web
