#pragma once
// Header text with non-ASCII characters becomes encoded words (RFC 2047) of
// ISO-2022-JP in base64, each at most 75 characters, folded onto lines of
// their own.
#include <string>
#include <string_view>

namespace tolvar::mail {

// `utf8` is one or more header lines separated by CR LF.
std::string encodeHeaderText(std::string_view utf8);

}  // namespace tolvar::mail
