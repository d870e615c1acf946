#pragma once
// A monitor message: access and session identifiers separated by TAB.
#include <string_view>

#include "console/core/clsProgStatus.h"

namespace tolvar::console {

// Counts the message's access and session; false when it has fewer than two fields.
bool FeedMonitorMessage(clsProgStatus& status, std::string_view message);

}  // namespace tolvar::console
