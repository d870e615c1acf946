#pragma once
// JSON text as mailfetch writes it: one compact object a line. Strings are
// UTF-8; bytes that are not are written as U+FFFD, so the line always parses.
#include <string>
#include <string_view>

namespace tolvar::mail {

std::string jsonString(std::string_view text);

}  // namespace tolvar::mail
