#pragma once
// `tolvar-web token ID [--unstable MIN] [--restart MIN] [--action 0|1]`:
// prints the application's push token (making one when it has none) on
// standard output, alone, for scripts; the push URLs and the values a push
// without values sends go to standard error, for the administrator. The
// options store those values first.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/places.h"
#include "platform/registry.h"

namespace tolvar::web {

// The URL a push for token reaches, as the registry says where tolvar-web listens.
std::string pushUrl(const Registry& machine, const std::string& token);

// args: from "token" on. Exit status: 0 done, 1 failed, 2 bad usage (the
// caller prints the usage).
int tokenCommand(const Places& places, const std::string& settingsFile, const std::vector<std::string>& args,
                 std::ostream& out, std::ostream& err);

}  // namespace tolvar::web
