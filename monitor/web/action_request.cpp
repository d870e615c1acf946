/*
 * Turns a POST to the write API into an ActionRequest in two steps. parseActionPath reads the kind
 * and the application id from the path, then withActionBody fills in the arguments that kind needs
 * from a flat JSON body. bodyObject and bodyText are the shared size and type checks. Every
 * failure comes back as a text saying what is wrong, not as an exception. kActions is the one
 * table from kinds to path keys and is read both ways.
 */
#include "monitor/web/action_request.h"

#include <array>
#include <utility>

#include "channel/message.h"
#include "platform/flat_json.h"
#include "settings/notify_id.h"

namespace tolvar::web {

namespace {

// Each kind and each key appears once, so each lookup in either direction finds at most one match.
constexpr std::array<std::pair<ActionKind, std::string_view>, 7> kActions = {{
    {ActionKind::Silence, "silence"},
    {ActionKind::EndSilence, "unsilence"},
    {ActionKind::Acknowledge, "acknowledge"},
    {ActionKind::Restart, "restart"},
    {ActionKind::Note, "note"},
    {ActionKind::Start, "start"},
    {ActionKind::Stop, "stop"},
}};

}  // namespace

// A text of the body; whether the channel can carry it is the channel's to say.
std::optional<std::string> bodyText(const FlatJsonObject& object, const std::string& name, std::string& problem) {
    // A member sent as a number or as true or false is refused, not treated as missing.
    if (object.numbers.contains(name) || object.booleans.contains(name)) {
        problem = name + " must be a text";
        return std::nullopt;
    }
    const auto found = object.strings.find(name);
    // A missing member is an empty text, which makes reason and comment optional.
    if (found == object.strings.end()) return std::string();
    if (found->second.size() > kMaxActionTextBytes) {
        problem = name + " is longer than " + std::to_string(kMaxActionTextBytes) + " bytes";
        return std::nullopt;
    }
    return found->second;
}

std::variant<FlatJsonObject, std::string> bodyObject(std::string_view body) {
    // The size is checked before any trimming or parsing, so an oversized body is never parsed.
    if (body.size() > kMaxActionBodyBytes) return "the body is longer than " + std::to_string(kMaxActionBodyBytes) + " bytes";
    while (!body.empty() && (body.front() == ' ' || body.front() == '\n' || body.front() == '\r' || body.front() == '\t'))
        body.remove_prefix(1);
    // Only leading whitespace is trimmed, so a body of nothing but whitespace counts as empty and
    // gives an object with no members.
    if (body.empty()) return FlatJsonObject{};
    auto parsed = parseFlatJsonObject(body);
    if (!parsed) return std::string("the body must be one JSON object of texts, numbers and true or false");
    return std::move(*parsed);
}

std::string_view actionKey(ActionKind kind) {
    for (const auto& [each, key] : kActions)
        if (each == kind) return key;
    // Reached only for a kind missing from kActions, which gets an empty key.
    return {};
}

std::optional<ActionRequest> parseActionPath(std::string_view path) {
    constexpr std::string_view kApplications = "/api/applications/";
    if (!path.starts_with(kApplications)) return std::nullopt;
    path.remove_prefix(kApplications.size());
    const auto slash = path.find('/');
    // A path with no slash after the id, such as /api/applications/3, names no action.
    if (slash == std::string_view::npos) return std::nullopt;
    const auto id = settings::applicationIdOf(path.substr(0, slash));
    if (!id) return std::nullopt;
    // The rest must equal a key exactly, so a trailing slash or a further segment such as
    // silence/x matches no key.
    const std::string_view action = path.substr(slash + 1);
    for (const auto& [kind, key] : kActions)
        if (action == key) return ActionRequest{kind, *id, 0, {}};
    return std::nullopt;
}

std::variant<ActionRequest, std::string> withActionBody(ActionRequest request, std::string_view body) {
    auto parsed = bodyObject(body);
    if (const auto* wrong = std::get_if<std::string>(&parsed)) return *wrong;
    const FlatJsonObject& object = std::get<FlatJsonObject>(parsed);
    std::string problem;
    switch (request.kind) {
        case ActionKind::Silence: {
            const auto minutes = object.numbers.find("minutes");
            // Only numbers are looked up, so minutes sent as a text fails here just as a missing
            // one does. So do 0 and anything above kMaxSilenceMinutes.
            if (minutes == object.numbers.end() || minutes->second < 1 || minutes->second > channel::kMaxSilenceMinutes)
                return "minutes must be a number from 1 to " + std::to_string(channel::kMaxSilenceMinutes);
            request.minutes = static_cast<std::int32_t>(minutes->second);
            const auto reason = bodyText(object, "reason", problem);
            if (!reason) return problem;
            request.text = *reason;
            break;
        }
        case ActionKind::Acknowledge: {
            const auto comment = bodyText(object, "comment", problem);
            if (!comment) return problem;
            request.text = *comment;
            break;
        }
        case ActionKind::Note: {
            const auto text = bodyText(object, "text", problem);
            if (!text) return problem;
            // A note that is missing or made only of spaces, tabs or line ends is refused, unlike
            // a reason or a comment.
            if (text->find_first_not_of(" \t\r\n") == std::string::npos) return std::string("text must say something");
            request.text = *text;
            break;
        }
        // These kinds ignore the body once it parses, but a malformed or oversized body is still
        // refused above.
        case ActionKind::EndSilence:
        case ActionKind::Restart:
        case ActionKind::Start:
        case ActionKind::Stop: break;
    }
    return request;
}

}  // namespace tolvar::web
