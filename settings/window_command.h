#pragma once
// The planned maintenance windows as administrators set them from a shell
// (`tolvar-notify window ...`):
//   window set NAME TARGET once|weekly|cron ... [# REASON]
//   window remove NAME
//   window list          each window's name, its text, and its next or present span
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace tolvar::settings {

// args: from "window" on. Exit status: 0 done, 1 failed, 2 bad usage (the
// caller prints the usage).
int windowCommand(Registry& localMachine, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tolvar::settings
