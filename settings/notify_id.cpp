/*
 * Builds an application's notify id from its number and reads the number back from such an id or
 * from bare digits.
 */
#include "settings/notify_id.h"

#include <charconv>
#include <cstdio>

namespace tolvar::settings {

std::string GetNotifyId(std::int32_t appid) {
    char digits[16];
    // %04d pads 7 to "0007"; larger ids keep all their digits.
    std::snprintf(digits, sizeof digits, "%04d", appid);
    return std::string("TOLVARAPP") + digits;
}

std::optional<std::int32_t> applicationIdOf(std::string_view text) {
    if (text.starts_with("TOLVARAPP")) text.remove_prefix(9);
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Trailing text such as "7x" stops from_chars early and is refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || id < 0) return std::nullopt;
    return id;
}

}  // namespace tolvar::settings
