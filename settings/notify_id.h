#pragma once
// The name of one watched application outside the settings file.
#include <cstdint>
#include <string>

namespace tolvar::settings {

// "TOLVARAPP" and the id with at least four digits: the application's
// service name, log file prefix and listening key.
std::string GetNotifyId(std::int32_t appid);

}  // namespace tolvar::settings
