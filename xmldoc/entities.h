#pragma once
// The five character references of the dialect. Numeric references are not
// known and stay as written.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvar::xml {

std::string EncodeEntities(std::string_view text);
std::string DecodeEntities(std::string_view text);

// Appends the encoded text to out (the writer's fast path).
void appendEncoded(std::string& out, std::string_view text);

// Decodes text[from..] in place. Returns the position from which a later
// decode of the same text, perhaps after more text was appended, can change
// anything: before it no reference starts, complete or still to be completed.
std::size_t decodeInPlace(std::string& text, std::size_t from);

}  // namespace tolvar::xml
