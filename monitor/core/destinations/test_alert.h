#pragma once
// The test alert of an application: a hang's alert marked as a test, sent to
// every destination of the application (the machine's when it names none) at
// once, with each destination's answer.
#include <chrono>
#include <ostream>
#include <string>

#include "monitor/core/engine_settings.h"

namespace tolvar::monitor {

// Prints one line per destination ("title: HTTP 202" or why it failed);
// returns 0 when every one took it, 1 otherwise or when there is none.
int runTestAlert(const ApplicationSettings& app, const std::string& machine, std::chrono::milliseconds timeout,
                 std::ostream& out);

}  // namespace tolvar::monitor
