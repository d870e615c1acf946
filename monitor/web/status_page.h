#pragma once
// The status page: its first HTML, made on the server so that it shows every
// application's state without JavaScript, and the data of the live updates
// (one JSON object per application, sent as a server-sent event).
#include <string>
#include <string_view>
#include <vector>

#include "monitor/web/app_status.h"

namespace tolvar::web {

// The state in the console's words (監視中, 停止中, ...).
std::string stateText(const AppStatus& app);
// "yyyy/mm/dd hh:mm:ss" local time, empty before the first heartbeat.
std::string lastHeartbeatText(const AppStatus& app);

std::string escapeHtml(std::string_view text);

std::string renderStatusPage(const std::vector<AppStatus>& apps);

// {"id", "name", "state", "state_text", "up", "last_heartbeat"}
std::string stateEventJson(const AppStatus& app);

}  // namespace tolvar::web
