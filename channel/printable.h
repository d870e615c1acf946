#pragma once
// Text from elsewhere as this system prints it: on one line, and unable to
// drive a terminal.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::channel {

// The text with line breaks and other control characters (all but TAB)
// escaped: LF as \n, CR as \r, others as \xHH (below U+0080) or \uHHHH (C1
// controls, U+2028, U+2029); a backslash doubled; a byte that is not UTF-8
// as \xHH.
std::string printable(std::string_view text);

// What an error message quotes of a text that may be any length: its first
// `limit` bytes (whole characters), "…" when cut, printable.
std::string excerpt(std::string_view text, std::size_t limit = 64);

}  // namespace tolvar::channel
