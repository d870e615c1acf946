#pragma once
// Badges for wiki pages and READMEs, in the usual flat style: an
// application's state (/badge/ID/status.svg) and its uptime
// (/badge/ID/uptime.svg, of 24h, 7d or 30d), served only for the
// applications an administrator made public (the registry value WebBadges):
// for any other the answer of a path nobody serves, so that a badge tells
// nothing of what is not public.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "history/incident_store.h"
#include "monitor/web/app_status.h"
#include "monitor/web/http_answer.h"

namespace tolvar::web {

inline constexpr const char* kSvgContentType = "image/svg+xml; charset=utf-8";

struct BadgeRequest {
    enum class Kind { Status, Uptime };
    std::int32_t applicationId = 0;
    Kind kind = Kind::Status;
    bool operator==(const BadgeRequest&) const = default;
};

inline bool isBadgePath(std::string_view path) { return path.starts_with("/badge/"); }
// "/badge/ID/status.svg" or "/badge/ID/uptime.svg", ID a number or TOLVARAPPnnnn.
std::optional<BadgeRequest> parseBadgePath(std::string_view path);

// A flat badge: label on grey, message on color (#rrggbb), with their widths
// estimated from the characters (a wide one, as CJK, counts twice).
std::string badgeSvg(std::string_view label, std::string_view message, std::string_view color);

class BadgeDesk {
public:
    // nullopt: the history cannot be read now.
    using Summary = std::function<std::optional<ApplicationHistory>(std::int32_t applicationId, std::int64_t now)>;
    using Now = std::function<std::int64_t()>;

    // shown: the applications made public, by number.
    BadgeDesk(std::set<std::int32_t> shown, Summary summary, Now now);

    // period: the argument as it came ("24h" when none).
    HttpAnswer answer(const std::vector<AppStatus>& apps, const BadgeRequest& request,
                      const std::optional<std::string>& period) const;

private:
    std::set<std::int32_t> shown_;
    Summary summary_;
    Now now_;
};

// The applications an administrator named in WebBadges (numbers or
// TOLVARAPPnnnn, separated by commas or spaces); what names none is skipped.
std::set<std::int32_t> publicApplications(std::string_view names);

}  // namespace tolvar::web
