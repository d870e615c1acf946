// What a script or a browser sends tolvar-web to act: an action's path, its
// body (a note's too), a maintenance window's and a check's body and paths,
// an Authorization header with a key, the keys' file as an administrator
// might leave it, and a badge's path and names. None may crash; a body is
// taken only with the arguments its action needs, in their ranges; a window
// taken is one tolvar-notify would store, a check one the console could
// write; a key file yields only keys whose names and hashes could have been
// written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "channel/message.h"
#include "monitor/web/action_request.h"
#include "monitor/web/api_keys.h"
#include "monitor/web/badges.h"
#include "monitor/web/settings_request.h"
#include "settings/maintenance_windows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::web;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto path = parseActionPath(text); path && (path->applicationId < 0 || !path->text.empty()))
        __builtin_trap();
    for (const ActionKind kind : {ActionKind::Silence, ActionKind::EndSilence, ActionKind::Acknowledge, ActionKind::Restart,
                                  ActionKind::Note, ActionKind::Start, ActionKind::Stop}) {
        const auto result = withActionBody({kind, 1, 0, {}}, text);
        if (const auto* taken = std::get_if<ActionRequest>(&result)) {
            if (taken->kind != kind || taken->text.size() > kMaxActionTextBytes) __builtin_trap();
            if (kind == ActionKind::Silence && (taken->minutes < 1 || taken->minutes > tolvar::channel::kMaxSilenceMinutes))
                __builtin_trap();
            if (kind != ActionKind::Silence && taken->minutes != 0) __builtin_trap();
            if (kind == ActionKind::Note && taken->text.find_first_not_of(" \t\r\n") == std::string::npos)
                __builtin_trap();
        } else if (std::get<std::string>(result).empty()) {
            __builtin_trap();
        }
    }
    const auto windowBody = parseWindowBody(text);
    if (const auto* window = std::get_if<WindowRequest>(&windowBody)) {
        std::string problem;
        if (!tolvar::settings::parseMaintenanceWindow(window->text, problem) || window->name.empty()) __builtin_trap();
    }
    if (const auto name = windowNameOfPath(text); name && (name->empty() || name->find('/') != std::string::npos))
        __builtin_trap();
    if (const auto id = checkApplicationOfPath(text); id && *id < 0) __builtin_trap();
    const auto check = parseCheckBody(text, {});
    if (const auto* taken = std::get_if<tolvar::settings::ApplicationCheck>(&check)) {
        if (tolvar::settings::CheckProblem(*taken) || taken->timeoutSeconds < 1 || taken->intervalSeconds < 1 ||
            taken->intervalSeconds > tolvar::settings::kLongestCheckInterval)
            __builtin_trap();
    } else if (std::get<std::string>(check).empty()) {
        __builtin_trap();
    }
    if (const auto token = bearerToken(text); token && token->size() >= text.size()) __builtin_trap();
    for (const ApiKey& key : parseApiKeys(text))
        if (!isKeyName(key.name) || key.hash.size() != 64 || key.name.find('\n') != std::string::npos) __builtin_trap();
    keyOf(parseApiKeys(text), text);
    if (const auto badge = parseBadgePath(text); badge && badge->applicationId < 0) __builtin_trap();
    for (const std::int32_t id : publicApplications(text))
        if (id < 0) __builtin_trap();
    // Any label or message stays text of the image.
    const auto tags = [](const std::string& svg) {
        std::size_t n = 0;
        for (const char c : svg) n += c == '<';
        return n;
    };
    static const std::size_t plainTags = tags(badgeSvg("x", "y", "#4c1"));
    if (tags(badgeSvg(text, text, "#4c1")) != plainTags)
        __builtin_trap();
    return 0;
}
