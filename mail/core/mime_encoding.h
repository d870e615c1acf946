#pragma once
// Transfer encodings of RFC 2045.
#include <optional>
#include <string>
#include <string_view>

#include "platform/base64.h"

namespace tolvar::mail {

using tolvar::base64Encode;
// Whitespace is skipped; anything else outside the alphabet gives nullopt.
std::optional<std::string> base64Decode(std::string_view text);

// base64 in lines of 57 input bytes (76 characters), each ending in CR LF.
std::string base64Lines(std::string_view bytes);

// Quoted-printable: CR LF stays a hard line break, lines are cut with soft
// breaks before 76 characters, and a space or tab before a line end is encoded.
std::string quotedPrintableEncode(std::string_view bytes);

}  // namespace tolvar::mail
