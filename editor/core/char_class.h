#pragma once
// Character classes of code page 932 text, for words and width conversion.
#include <cstddef>
#include <string_view>

#include "editor/core/lead_byte_table.h"

namespace tolvar::quillo {

enum CharClass : int {
    kEnd = 0,
    kSpace = 1,
    kAsciiSymbol = 2,
    kAlnum = 3,
    kHalfKatakana = 4,
    kHalfKanaSymbol = 5,
    kWideSpace = 6,
    kWideSymbol = 7,
    kWideAlnum = 8,
    kHiragana = 9,
    kKatakana = 10,
    kKanji = 11,
    kKanaSymbol = 12,
};

// The class of the character at `at` (0 past the end).
int charClassAt(std::string_view text, std::size_t at, const LeadByteTable& lead);

// The run of characters of one class around `at`, within the text: [first, second).
std::pair<std::size_t, std::size_t> wordAt(std::string_view text, std::size_t at, const LeadByteTable& lead);

}  // namespace tolvar::quillo
