#pragma once
// What the administrator tells an application's engine from the console:
// a silence for maintenance (minutes and reason), the acknowledgement of a
// hang and a note for the incident's timeline, sent on the notice channel as tolvar-notify sends them; the engine
// journals who asked.
#include <cstdint>
#include <filesystem>
#include <string>

#include "channel/access.h"

namespace tolvar::console {

// This account's name, as the engine journals who asked.
std::string accountName();

// Empty when the engine took it, else what the administrator is told: out
// of range, not allowed to this account, or no engine listens.
std::string sendSilence(const std::filesystem::path& runtime, const channel::Access& access, const std::string& notifyId,
                        std::int32_t minutes, const std::string& reason);
std::string sendAcknowledge(const std::filesystem::path& runtime, const channel::Access& access,
                            const std::string& notifyId);
std::string sendNote(const std::filesystem::path& runtime, const channel::Access& access, const std::string& notifyId,
                     const std::string& text);

}  // namespace tolvar::console
