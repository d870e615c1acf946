#pragma once
// The status page's actions, for an operator who logged in: an application
// of this machine, then silence it for minutes with a reason, end its
// silence, acknowledge its hang with a comment, restart it now, add a note
// to its incident, or start or stop its monitoring. The page's script asks
// before each and shows the answer.
#include <string>
#include <vector>

#include "monitor/web/app_status.h"

namespace tolvar::web {

// token: the page's, sent back with each action.
std::string actionPanelHtml(const std::vector<AppStatus>& apps, const std::string& token);

}  // namespace tolvar::web
