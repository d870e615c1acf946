#pragma once
// The planned maintenance as tolvar-web shows it: on the page, the windows
// under way and the next of each, with whom they silence; in the API, the
// same as JSON (GET /api/maintenance). Any reader may see them: a window's
// name, times and reason are the administrator's notice to everyone.
#include <chrono>
#include <string>
#include <vector>

#include "settings/maintenance_windows.h"

namespace tolvar::web {

// "<section id="maintenance">...": none when there is no window.
std::string maintenanceSectionHtml(const std::vector<settings::MaintenanceWindow>& windows,
                                   std::chrono::system_clock::time_point now);
// {"windows":[{"name","target","schedule","reason","now","start","end"}]}:
// the span under way (now true) or the next one (start and end null when none within a year).
std::string maintenanceJson(const std::vector<settings::MaintenanceWindow>& windows,
                            std::chrono::system_clock::time_point now);

}  // namespace tolvar::web
