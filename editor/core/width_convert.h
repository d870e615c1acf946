#pragma once
// Case and width conversion of Shift-JIS text: half-width and full-width
// forms by character class, with the voiced and semi-voiced kana rules.
#include <string>
#include <string_view>

#include "editor/core/lead_byte_table.h"

namespace tolvar::quillo {

// The classes the conversion dialog offers, as a mask.
namespace width_class {
inline constexpr int kKatakana = 0x01, kKanaSymbols = 0x02, kHiragana = 0x04, kAlnum = 0x08, kSymbols = 0x10,
                     kSpace = 0x20, kAll = 0x3F;
}

std::string toFullWidth(std::string_view sjis, int classMask, const LeadByteTable& lead);
std::string toHalfWidth(std::string_view sjis, int classMask, const LeadByteTable& lead);
// Single-byte letters only; double-byte characters stay as they are (the
// upper-case form is the core's upperCaseSingleBytes).
std::string lowerCaseSingleBytes(std::string_view sjis, const LeadByteTable& lead);

}  // namespace tolvar::quillo
