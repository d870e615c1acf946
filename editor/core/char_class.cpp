/*
 * Sorts each character of the text into a class, for word selection and width conversion.
 * charClassAt reads one or two bytes, using the lead byte table to tell pairs from single bytes.
 * Only code page 932 pairs are split further, and under any other code page every pair counts as
 * kanji. wordAt steps through the text one character at a time and widens outward from the
 * character under the position while its neighbours share its class.
 */
#include "editor/core/char_class.h"

#include <utility>
#include <vector>

namespace tolvar::quillo {

namespace {

int singleByteClass(unsigned char c, int codePage) {
    if (c == ' ' || c == '\t') return kSpace;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return kAlnum;
    if (c < 0x80) return kAsciiSymbol;
    // Only under code page 932 do the high bytes 0xA6 to 0xDF count as half-width katakana.
    if (codePage == 932 && c >= 0xA6 && c <= 0xDF) return kHalfKatakana;
    return kHalfKanaSymbol;
}

int doubleByteClass(unsigned code) {
    if (code == 0x8140) return kWideSpace;
    // The single codes are tested before the ranges, so 0x815B is kKatakana even though it lies
    // outside the 0x8340 to 0x8396 range.
    switch (code) {
    case 0x8141: case 0x8142: case 0x8145: case 0x814A: case 0x814B: case 0x8175: case 0x8176:
        return kKanaSymbol;
    case 0x815B:
        return kKatakana;
    default:
        break;
    }
    if ((code >= 0x824F && code <= 0x8258) || (code >= 0x8260 && code <= 0x8279) || (code >= 0x8281 && code <= 0x829A)) {
        return kWideAlnum;
    }
    if (code >= 0x829F && code <= 0x82F1) return kHiragana;
    if (code >= 0x8340 && code <= 0x8396) return kKatakana;
    // Every code from 0x889F up is kanji, and codes in the gaps between the listed ranges fall to
    // kWideSymbol.
    if (code >= 0x889F) return kKanji;
    return kWideSymbol;
}

}  // namespace

int charClassAt(std::string_view text, std::size_t at, const LeadByteTable& lead) {
    if (at >= text.size()) return kEnd;
    const auto c = static_cast<unsigned char>(text[at]);
    // A lead byte at the end of the text has no trail and is classed as a single byte.
    if (lead.isLead(c) && at + 1 < text.size()) {
        if (lead.codePage() != 932) return kKanji;
        return doubleByteClass((c << 8) | static_cast<unsigned char>(text[at + 1]));
    }
    return singleByteClass(c, lead.codePage());
}

std::pair<std::size_t, std::size_t> wordAt(std::string_view text, std::size_t at, const LeadByteTable& lead) {
    // Collects every character start, so the whole text is scanned on each call.
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < text.size()) {
        starts.push_back(i);
        i += (lead.isLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    }
    if (starts.empty()) return {0, 0};
    std::size_t k = 0;
    while (k + 1 < starts.size() && starts[k + 1] <= at) ++k;
    const int cls = charClassAt(text, starts[k], lead);
    std::size_t first = k;
    while (first > 0 && charClassAt(text, starts[first - 1], lead) == cls) --first;
    std::size_t last = k + 1;
    while (last < starts.size() && charClassAt(text, starts[last], lead) == cls) ++last;
    // In "ab cd" with at = 1, the run is a and b, giving {0, 2}; empty text gives {0, 0}.
    return {starts[first], last < starts.size() ? starts[last] : text.size()};
}

}  // namespace tolvar::quillo
