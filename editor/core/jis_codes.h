#pragma once
// The arithmetic between JIS X 0208 pairs and their Shift-JIS form, and the
// byte classes the file code converters ask about.
#include <cstdint>

#include "platform/codepage.h"

namespace tolvar::quillo {

constexpr bool isSjisTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
constexpr bool isHalfWidthKana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }
constexpr bool isJisByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

struct BytePair {
    unsigned char first = 0, second = 0;
    explicit operator bool() const { return first != 0; }
};

// A JIS pair (both bytes 0x21-0x7E) in Shift-JIS; empty when not a JIS pair.
constexpr BytePair jisToSjis(unsigned char j1, unsigned char j2) {
    if (!isJisByte(j1) || !isJisByte(j2)) return {};
    unsigned s1 = ((j1 + 1u) >> 1) + (j1 <= 0x5E ? 0x70u : 0xB0u);
    unsigned s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20u : 0x1Fu) : j2 + 0x7Eu;
    return {static_cast<unsigned char>(s1), static_cast<unsigned char>(s2)};
}

// A Shift-JIS pair as JIS; empty for the rows beyond JIS (0xF0 and up) and
// for a pair that is not a double-byte character.
constexpr BytePair sjisToJis(unsigned char s1, unsigned char s2) {
    if (!tolvar::isCp932LeadByte(s1) || !isSjisTrail(s2) || s1 >= 0xF0) return {};
    unsigned j1 = (s1 - (s1 >= 0xE0 ? 0xB0u : 0x70u)) * 2;
    unsigned j2;
    if (s2 < 0x9F) {
        j1 -= 1;
        j2 = s2 - (s2 >= 0x80 ? 0x20u : 0x1Fu);
    } else {
        j2 = s2 - 0x7Eu;
    }
    return {static_cast<unsigned char>(j1), static_cast<unsigned char>(j2)};
}

}  // namespace tolvar::quillo
