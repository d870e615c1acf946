#pragma once
// A heartbeat pushed over HTTP: /push/<token>?action=A&unstable=MS&reboot=MS,
// the three values of `tolvar-notify alive`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::web {

inline constexpr std::string_view kPushPrefix = "/push/";

struct PushHeartbeat {
    bool restart = false;          // action 1: restart after a hang
    std::uint32_t unstableMs = 0;  // no heartbeat for this long is a hang
    std::uint32_t rebootMs = 0;    // the restart's delay
    bool operator==(const PushHeartbeat&) const = default;
};

struct PushValues {
    std::optional<PushHeartbeat> heartbeat;
    std::string error;  // why not, for a 400 answer
};

// A query argument's value by its name; nullopt when missing.
using ArgumentOf = std::function<std::optional<std::string>(std::string_view name)>;

PushValues parsePushValues(const ArgumentOf& argument);

// The token of a path /push/<token>; nullopt for any other path.
std::optional<std::string_view> pushTokenOfPath(std::string_view path);

}  // namespace tolvar::web
