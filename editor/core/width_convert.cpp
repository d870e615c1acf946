/*
 * Converts Shift-JIS text between half-width and full-width forms and lowers single-byte letters.
 * Each pass walks the text one character at a time with a lead-byte table, so trail bytes are
 * never treated as characters. A character is converted only when its class, mapped through
 * maskOfClass, is in the caller's mask; anything else is copied unchanged. Full-width output is
 * built as one UTF-16 unit and sent through UTF-8 to the CP932 converter, and unitOf takes the
 * reverse route for half-width conversion. A half-width kana followed by a voiced or semi-voiced
 * mark merges into one full-width character, and the reverse conversion splits them again.
 */
#include "editor/core/width_convert.h"

#include <algorithm>
#include <array>

#include "editor/core/char_class.h"
#include "platform/codepage.h"

namespace tolvar::quillo {

namespace {

// Full-width forms of the half-width bytes A1-DF, in order.
constexpr std::u16string_view kFullKana =
    u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

constexpr unsigned char kVoicedMark = 0xDE, kSemiVoicedMark = 0xDF;

// Full-width katakana that take a voiced mark; for all but ウ the voiced form is the next code
// unit, which voiced relies on.
bool hasVoiced(char16_t base) { return std::u16string_view(u"カキクケコサシスセソタチツテトハヒフヘホウ").find(base) != std::u16string_view::npos; }
// Bases that take a semi-voiced mark; their semi-voiced form is two units on, as in ハ to パ.
bool hasSemiVoiced(char16_t base) { return std::u16string_view(u"ハヒフヘホ").find(base) != std::u16string_view::npos; }
char16_t voiced(char16_t base) { return base == u'ウ' ? u'ヴ' : static_cast<char16_t>(base + 1); }

// Maps a class from charClassAt to its bit in width_class. Half-width and full-width classes share
// one bit, so one mask selects a class in both directions; classes the dialog does not offer give
// 0 and are never converted.
int maskOfClass(int cls) {
    switch (cls) {
    case kHalfKatakana: case kKatakana: return width_class::kKatakana;
    case kHalfKanaSymbol: case kKanaSymbol: return width_class::kKanaSymbols;
    case kHiragana: return width_class::kHiragana;
    case kAlnum: case kWideAlnum: return width_class::kAlnum;
    case kAsciiSymbol: case kWideSymbol: return width_class::kSymbols;
    case kSpace: case kWideSpace: return width_class::kSpace;
    default: return 0;
    }
}

// Encodes one BMP unit as UTF-8 by hand, in one to three bytes since a single char16_t never needs
// four, and appends its CP932 form; the converter replaces units it cannot map.
void appendUnit(std::string& out, char16_t unit) {
    const std::u16string u(1, unit);
    std::string utf8;
    for (char16_t c : u) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out += tolvar::utf8ToCp932(utf8, tolvar::OnInvalid::Replace);
}

// The one UTF-16 unit of a Shift-JIS character (0 when it has none).
char16_t unitOf(std::string_view character) {
    // Decodes the UTF-8 back by hand: one byte is ASCII, two and three bytes are folded from their
    // payload bits, and any other length yields 0.
    const std::string utf8 = tolvar::cp932ToUtf8(character, tolvar::OnInvalid::Replace);
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    if (utf8.size() == 1) return b(0);
    if (utf8.size() == 2) return static_cast<char16_t>(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
    if (utf8.size() == 3) return static_cast<char16_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
    return 0;
}

// A lead byte counts as a two-byte character only when its trail byte is inside the text, so a
// lead byte at the very end is stepped over as a single byte.
std::size_t charLen(std::string_view text, std::size_t at, const LeadByteTable& lead) {
    return lead.isLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// The single byte of a full-width unit, 0 when it has none.
unsigned char halfOf(char16_t unit) {
    // The full-width space and the full-width yen sign lie outside the FF01-FF5E run, so they are
    // matched first.
    if (unit == u'　') return ' ';
    // FF01-FF5E are the full-width forms of 0x21-0x7E in order, e.g. FF21 gives 0x41.
    if (unit >= 0xFF01 && unit <= 0xFF5E) return static_cast<unsigned char>(unit - 0xFF01 + 0x21);
    if (unit == u'￥') return '\\';
    const std::size_t at = kFullKana.find(unit);
    // Kana are found by their position in kFullKana, which reverses the lookup in toFullWidth.
    return at == std::u16string_view::npos ? 0 : static_cast<unsigned char>(0xA1 + at);
}

}  // namespace

std::string toFullWidth(std::string_view text, int mask, const LeadByteTable& lead) {
    std::string out;
    // Twice the input plus one covers the case where every single byte becomes a two-byte
    // character.
    out.reserve(text.size() * 2 + 1);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = charLen(text, i, lead);
        const auto c = static_cast<unsigned char>(text[i]);
        // Double-byte characters are already full-width, tabs and control bytes are kept so that
        // line layout and indentation survive, and classes outside the mask pass through.
        if (len == 2 || c == '\t' || c < 0x20 || !(maskOfClass(charClassAt(text, i, lead)) & mask)) {
            out.append(text, i, len);
            i += len;
            continue;
        }
        if (c == ' ') {
            appendUnit(out, u'　');
        } else if (c < 0x80) {
            // ASCII maps by offset, e.g. 'A' (0x41) becomes FF21.
            appendUnit(out, static_cast<char16_t>(0xFF01 + (c - 0x21)));
        } else if (c >= 0xA1 && c <= 0xDF) {
            char16_t full = kFullKana[c - 0xA1];
            // Looks one byte ahead for a mark; at the end of the text, 0 stands for no mark.
            const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (next == kVoicedMark && hasVoiced(full)) {
                full = voiced(full);
                // Consumes the mark too, and the ++i after the branch then moves past the kana, so
                // two input bytes yield one character, e.g. half-width カ followed by the voiced
                // mark becomes ガ.
                ++i;
            } else if (next == kSemiVoicedMark && hasSemiVoiced(full)) {
                full = static_cast<char16_t>(full + 2);
                ++i;
            }
            appendUnit(out, full);
        } else {
            // Single bytes from 0x80 to 0xA0 and above 0xDF have no full-width form here and are
            // copied.
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

std::string toHalfWidth(std::string_view text, int mask, const LeadByteTable& lead) {
    std::string out;
    out.reserve(text.size() * 2 + 1);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = charLen(text, i, lead);
        const std::string_view character = text.substr(i, len);
        i += len;
        // Only double-byte characters are candidates; single bytes are already half-width and are
        // copied, as are classes outside the mask.
        if (len != 2 || !(maskOfClass(charClassAt(character, 0, lead)) & mask)) {
            out += character;
            continue;
        }
        char16_t unit = unitOf(character);
        // Hiragana are shifted 0x60 units up into the katakana block, since only katakana have
        // half-width forms; the class test above has already used the hiragana class.
        if (unit >= u'ぁ' && unit <= u'ゖ') unit = static_cast<char16_t>(unit + 0x60);  // as katakana
        unsigned char mark = 0;
        // ヴ is the one voiced form that is not one unit above its base, so it is split into ウ and
        // the voiced mark first.
        if (unit == u'ヴ') {
            unit = u'ウ';
            mark = kVoicedMark;
        } else if (hasVoiced(static_cast<char16_t>(unit - 1)) && unit != u'ヴ' && unit - 1 != u'ウ') {
            unit = static_cast<char16_t>(unit - 1);
            mark = kVoicedMark;
        } else if (hasSemiVoiced(static_cast<char16_t>(unit - 2))) {
            unit = static_cast<char16_t>(unit - 2);
            mark = kSemiVoicedMark;
        }
        const unsigned char half = halfOf(unit);
        // A character with no half-width form is written back as it was, which undoes the hiragana
        // shift and the split above, e.g. a hiragana whose katakana has no half-width form.
        if (half == 0) {
            out += character;
            continue;
        }
        out += static_cast<char>(half);
        if (mark) out += static_cast<char>(mark);
    }
    return out;
}

std::string lowerCaseSingleBytes(std::string_view text, const LeadByteTable& lead) {
    std::string out(text);
    // Steps by whole characters, so a trail byte in the A-Z range is never lowered.
    for (std::size_t i = 0; i < out.size(); i += charLen(out, i, lead)) {
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
}

}  // namespace tolvar::quillo
