#pragma once
// The five character references of the dialect. Numeric references are not
// known and stay as written.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::xml {

std::string EncodeEntities(std::string_view text);
std::string DecodeEntities(std::string_view text);
// Writes the decoded text at out, which has room for text.size() bytes (a
// reference only shortens) and may be where text itself starts, and returns
// the end of what it wrote.
char* putDecoded(char* out, std::string_view text);

// Writes the encoded text at out, which has room for kLongestReference bytes
// for each byte of text, and returns the end of what it wrote (the writer's
// fast path).
inline constexpr std::size_t kLongestReference = 6;  // "&quot;"
char* putEncoded(char* out, std::string_view text);

// Decodes text[from..] in place. Returns the position from which a later
// decode of the same text, perhaps after more text was appended, can change
// anything: before it no reference starts, complete or still to be completed.
std::size_t decodeInPlace(std::string& text, std::size_t from);

}  // namespace tolvar::xml
