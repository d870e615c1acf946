#pragma once
// Code page 932 (the Japanese ANSI code page, Shift-JIS with the vendor
// extensions) ⇄ UTF-8. In memory all text is UTF-8; files and byte counts use
// code page 932.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar {

enum class OnInvalid {
    Throw,    // a byte sequence that cannot be converted raises NumberedError
    Replace,  // it becomes U+FFFD (to UTF-8) or "?" (to code page 932)
};

// offset: where cp932 starts in the text it was cut from, for the error.
std::string cp932ToUtf8(std::string_view cp932, OnInvalid onInvalid = OnInvalid::Throw, std::size_t offset = 0);
std::string utf8ToCp932(std::string_view utf8, OnInvalid onInvalid = OnInvalid::Throw);
// The same, appended to out: text written in pieces needs no second copy.
void appendUtf8ToCp932(std::string& out, std::string_view utf8, OnInvalid onInvalid = OnInvalid::Throw);

// How many bytes the UTF-8 text takes in code page 932; a character that has
// no code there counts as the one "?" it would be written as.
std::size_t cp932ByteLength(std::string_view utf8);

// True for the first byte of a two-byte character in code page 932.
constexpr bool isCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace tolvar
