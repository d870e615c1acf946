#pragma once
// Header text with non-ASCII characters becomes encoded words (RFC 2047) in
// base64, each at most 75 characters, folded onto lines of their own: in
// ISO-2022-JP when it holds the run of text, else in UTF-8, so that no
// character is lost.
#include <string>
#include <string_view>

namespace tolvar::mail {

// `utf8` is one or more header lines separated by CR LF.
std::string encodeHeaderText(std::string_view utf8);

}  // namespace tolvar::mail
