/*
 * Splits a monitor message at its first TAB. The text before the TAB is counted as the access and
 * the text up to the next TAB as the session; anything after that is ignored.
 */
#include "console/core/monitor_message.h"

#include <string>

namespace tolvar::console {

bool FeedMonitorMessage(clsProgStatus& status, std::string_view message) {
    const auto tab = message.find('\t');
    if (tab == std::string_view::npos) return false;
    auto rest = message.substr(tab + 1);
    status.AddAccess(std::string(message.substr(0, tab)));
    status.AddSession(std::string(rest.substr(0, rest.find('\t'))));
    return true;
}

}  // namespace tolvar::console
