#pragma once
// A heartbeat pushed over HTTP: /push/<token>?action=A&unstable=MS&reboot=MS,
// the three values of `tolvar-notify alive`, or /push/<token> alone with the
// values stored for the application; /push/<token>/fail[?msg=TEXT] reports a
// failure.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::web {

inline constexpr std::string_view kPushPrefix = "/push/";
inline constexpr std::string_view kPushFailSuffix = "/fail";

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
// Whether the request names any of the three values; a push that names none
// takes the stored ones (peers' clients add arguments of their own, which
// are left alone).
bool pushValuesGiven(const ArgumentOf& argument);

// What follows /push/ in a push path: "TOKEN" or "TOKEN/fail"; nullopt for
// any other path.
std::optional<std::string_view> pushTokenOfPath(std::string_view path);

struct PushTarget {
    std::string_view token;
    bool failure = false;  // the job reports a failure now
};
// The token of what pushTokenOfPath found, and whether it reports a failure.
PushTarget pushTargetOf(std::string_view afterPrefix);

}  // namespace tolvar::web
