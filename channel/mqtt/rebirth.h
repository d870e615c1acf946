#pragma once
// A watcher (a console, a status page) that starts or connects again asks the
// engines of a machine to publish their states again, so that it never
// depends on the broker handing it retained messages: some brokers keep none,
// some do not give them to a wildcard subscription.
#include <string>

namespace tolvar::channel {

// <prefix>/<machine>/rebirth, from <prefix>/<machine>.
inline std::string rebirthTopic(const std::string& machineTopic) { return machineTopic + "/rebirth"; }
// What a request says: nothing but that it is one.
inline constexpr const char* kRebirthRequest = "{}";

}  // namespace tolvar::channel
