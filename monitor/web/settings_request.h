#pragma once
// The write API's changes of settings as they come over HTTP: a planned
// maintenance window (POST /api/maintenance, removed by DELETE
// /api/maintenance/NAME or POST /api/maintenance/NAME/remove) and an
// application's check (PUT or POST /api/applications/ID/check). Each body is
// one flat JSON object; what it says is checked as tolvar-notify and the
// console check it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "settings/application_check.h"

namespace tolvar::web {

// {"name": "db", "target": 3 | "TOLVARAPP0003" | "*", "schedule":
// "once|weekly|cron ...", "reason": "..."} as `tolvar-notify window set`
// takes them; text: the value stored.
struct WindowRequest {
    std::string name;
    std::string target;  // a notify id, or "*" for every application
    std::string text;
    bool operator==(const WindowRequest&) const = default;
};
std::variant<WindowRequest, std::string> parseWindowBody(std::string_view body);

// "/api/maintenance/NAME" or "/api/maintenance/NAME/remove": the name;
// nullopt for any other path.
std::optional<std::string> windowNameOfPath(std::string_view path);

// "/api/applications/ID/check": the application's id.
std::optional<std::int32_t> checkApplicationOfPath(std::string_view path);

// {"kind": "http"|"tcp"|"none", "url", "method": "GET"|"HEAD",
// "expected_status": "200-299,301", "keyword", "keyword_rule":
// "must"|"mustnot", "timeout", "interval" (seconds), "follow_redirects",
// "verify" (true|false), "ca_file", "warn_days", "host", "port"}, and
// "unstable", "restart", "restart_delay" as a heartbeat would say them. A
// member left out takes its default, but those last three keep what stored
// says. The check, or what is wrong with the body.
std::variant<settings::ApplicationCheck, std::string> parseCheckBody(std::string_view body,
                                                                     const settings::ApplicationCheck& stored);

}  // namespace tolvar::web
