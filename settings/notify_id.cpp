#include "settings/notify_id.h"

#include <cstdio>

namespace tolvar::settings {

std::string GetNotifyId(std::int32_t appid) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", appid);
    return std::string("TOLVARAPP") + digits;
}

}  // namespace tolvar::settings
