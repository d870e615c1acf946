/*
 * Reads push requests. parsePushValues turns the query's action, unstable and reboot into a
 * heartbeat, or into an error text on the first bad value. pushValuesGiven tells whether any of
 * the three was sent. pushTokenOfPath checks a path, and pushTargetOf splits its result into a
 * token and a failure flag; both return views into the caller's path.
 */
#include "monitor/web/push_request.h"

#include <charconv>

namespace tolvar::web {

namespace {

// Only plain digits that fit 32 bits pass: a sign, trailing text or 4294967296 (out of range for
// from_chars) gives nullopt.
std::optional<std::uint32_t> milliseconds(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->front() == '+' || text->front() == '-') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

}  // namespace

PushValues parsePushValues(const ArgumentOf& argument) {
    const auto action = argument("action");
    if (!action || (*action != "0" && *action != "1")) return {std::nullopt, "action must be 0 or 1\n"};
    const auto unstable = milliseconds(argument("unstable"));
    if (!unstable) return {std::nullopt, "unstable must be milliseconds, 0 to 4294967295\n"};
    const auto reboot = milliseconds(argument("reboot"));
    if (!reboot) return {std::nullopt, "reboot must be milliseconds, 0 to 4294967295\n"};
    return {PushHeartbeat{*action == "1", *unstable, *reboot}, {}};
}

bool pushValuesGiven(const ArgumentOf& argument) {
    return argument("action") || argument("unstable") || argument("reboot");
}

std::optional<std::string_view> pushTokenOfPath(std::string_view path) {
    if (!path.starts_with(kPushPrefix)) return std::nullopt;
    std::string_view rest = path.substr(kPushPrefix.size());
    // For /push/abc/fail the token abc is checked but abc/fail is returned, while /push//fail and
    // /push/a/b give nullopt.
    const std::string_view token = rest.ends_with(kPushFailSuffix) ? rest.substr(0, rest.size() - kPushFailSuffix.size()) : rest;
    if (token.empty() || token.find('/') != std::string_view::npos) return std::nullopt;
    return rest;
}

PushTarget pushTargetOf(std::string_view afterPrefix) {
    if (afterPrefix.ends_with(kPushFailSuffix))
        return {afterPrefix.substr(0, afterPrefix.size() - kPushFailSuffix.size()), true};
    return {afterPrefix, false};
}

}  // namespace tolvar::web
