#include "monitor/web/api_request.h"

#include <charconv>
#include <chrono>
#include <string>

#include "platform/iso_time.h"
#include "settings/notify_id.h"

namespace tolvar::web {

std::optional<ApiRequest> parseApiPath(std::string_view path) {
    constexpr std::string_view kApplications = "/api/applications";
    constexpr std::string_view kIncidents = "/incidents";
    if (path == kApplications) return ApiRequest{};
    // The slash after the applications is not the one of the incidents.
    if (!path.starts_with(kApplications) || path.size() <= kApplications.size() + kIncidents.size() ||
        path[kApplications.size()] != '/' || !path.ends_with(kIncidents))
        return std::nullopt;
    path.remove_prefix(kApplications.size() + 1);
    path.remove_suffix(kIncidents.size());
    const auto id = settings::applicationIdOf(path);
    if (!id) return std::nullopt;
    return ApiRequest{ApiRequest::Kind::Incidents, *id};
}

std::optional<std::int64_t> parseSince(std::string_view text) {
    // The clock counts nanoseconds: a later second is no time it can hold.
    constexpr std::int64_t kLatest =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::time_point::max()).time_since_epoch().count();
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size())
        return seconds >= 0 && seconds <= kLatest ? std::optional(seconds) : std::nullopt;
    // An unescaped "+" of the offset arrives as a space (form encoding).
    std::string iso(text);
    if (iso.size() == 25 && iso[19] == ' ') iso[19] = '+';
    const auto time = parseIsoTime(iso);
    if (!time) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count();
}

}  // namespace tolvar::web
