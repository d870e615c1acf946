#pragma once
// The write API's requests as they come over HTTP: which action a POST's
// path names, and its arguments from the body (a flat JSON object, as the
// status page sends it too).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/flat_json.h"

namespace tolvar::web {

enum class ActionKind { Silence, EndSilence, Acknowledge, Restart, Note, Start, Stop };

struct ActionRequest {
    ActionKind kind = ActionKind::Silence;
    std::int32_t applicationId = 0;
    std::int32_t minutes = 0;  // Silence
    std::string text;          // Silence: the reason; Acknowledge: the comment; Note: the note
    bool operator==(const ActionRequest&) const = default;
};

// The longest body an action may carry; a longer one is refused unread.
inline constexpr std::size_t kMaxActionBodyBytes = 4096;
// The longest reason or comment, in bytes.
inline constexpr std::size_t kMaxActionTextBytes = 1000;

// "/api/applications/ID/silence", ".../unsilence", ".../acknowledge",
// ".../restart", ".../note", ".../start", ".../stop" with ID a number or
// TOLVARAPPnnnn; nullopt for any other path.
std::optional<ActionRequest> parseActionPath(std::string_view path);

// The key the path and the answers name an action by.
std::string_view actionKey(ActionKind kind);

// The arguments of the body: {"minutes": 30, "reason": "..."} for a
// silence, {"comment": "..."} for an acknowledgement, {"text": "..."} (not
// empty) for a note, anything or nothing for the others. The request with them, or what is wrong with them.
std::variant<ActionRequest, std::string> withActionBody(ActionRequest request, std::string_view body);

// Of every write's body: the object (empty for an empty body), or what is wrong.
std::variant<FlatJsonObject, std::string> bodyObject(std::string_view body);
// A member that must be a text of at most kMaxActionTextBytes; empty when
// missing; nullopt with what is wrong in problem.
std::optional<std::string> bodyText(const FlatJsonObject& object, const std::string& name, std::string& problem);

}  // namespace tolvar::web
