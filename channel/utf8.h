#pragma once
// Reading UTF-8 one character at a time. Internal to the channel library.
#include <cstddef>
#include <string_view>

namespace tolvar::channel::detail {

// The length of the UTF-8 character that text starts with, its code point in
// point; 0 when the bytes there are not one (cut, overlong, a surrogate, past
// U+10FFFF). text is not empty.
std::size_t utf8Character(std::string_view text, char32_t& point);

inline bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace tolvar::channel::detail
