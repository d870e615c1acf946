#pragma once
// The name of one watched application outside the settings file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::settings {

// "TOLVARAPP" and the id with at least four digits: the application's
// service name, log file prefix and listening key.
std::string GetNotifyId(std::int32_t appid);

// The application of "7", "0007" or "TOLVARAPP0007" on a command line or in
// a path: GetNotifyId's numbers, 0 included (an application element without
// an Id reads as 0, and the console watches it as TOLVARAPP0000); nullopt for
// anything else, negative numbers, signs and spaces included.
std::optional<std::int32_t> applicationIdOf(std::string_view text);

}  // namespace tolvar::settings
