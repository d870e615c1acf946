#pragma once
// The read API's requests as they come over HTTP: which resource a path
// names, and the time a `since` argument asks from.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvar::web {

struct ApiRequest {
    enum class Kind { Applications, Incidents };
    Kind kind = Kind::Applications;
    std::int32_t applicationId = 0;  // of Incidents
    bool operator==(const ApiRequest&) const = default;
};

// Whether a path belongs to the API at all (else it is some other path).
inline bool isApiPath(std::string_view path) { return path == "/api" || path.starts_with("/api/"); }

// "/api/applications", "/api/applications/ID/incidents" with ID a number
// or TOLVARAPPnnnn; nullopt for any other path.
std::optional<ApiRequest> parseApiPath(std::string_view path);

// Unix seconds ("1765600000") or an ISO 8601 time with its offset
// ("2026-12-13T10:00:00+09:00", "...Z"), up to the clock's last second
// (in 2262); nullopt for anything else.
std::optional<std::int64_t> parseSince(std::string_view text);

}  // namespace tolvar::web
