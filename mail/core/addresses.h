#pragma once
// Sender and recipients as a message header names them, and the bare address
// inside a header value.
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::mail {

struct HeaderAddresses {
    std::string from;                     // empty when the header has no From
    std::vector<std::string> recipients;  // To, Cc and Bcc in the order of the header
};

// Reads the header (lines ending in CR LF, up to the first empty line);
// folded fields are joined first.
HeaderAddresses headerAddresses(std::string_view message);

// Drops comments in parentheses (nested ones too; a "(" left open is dropped
// alone), then keeps what lies between "<" and ">" when both are there.
std::string cleanAddress(std::string_view address);

}  // namespace tolvar::mail
