#pragma once
// Times as the system writes them: ISO 8601 in local time with the offset for
// other programs (2026-12-13T10:00:00+09:00), and the journals' and notices'
// own form for people (2026/12/13 10:00:00, local time).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

std::string isoTime(std::chrono::system_clock::time_point time);
std::string journalTime(std::chrono::system_clock::time_point time);
// Seconds precision; "Z" or an offset ±HH:MM. nullopt for anything else.
std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text);

}  // namespace tolvar
