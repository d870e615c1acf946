/*
 * Decodes the single UTF-8 character at the start of text, giving its byte length and code point,
 * or 0 when the bytes are not a well-formed character.
 */
#include "channel/utf8.h"

namespace tolvar::channel::detail {

std::size_t utf8Character(std::string_view text, char32_t& point) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 reach the final else because they can only begin overlong two-byte
    // forms.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; point = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; point = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; point = lead & 0x07; }
    else return 0;
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!isContinuationByte(text[k])) return 0;
        // For C3 A9 the lead gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        point = (point << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || (point >= 0xD800 && point <= 0xDFFF) ||
        point > 0x10FFFF)
        return 0;
    return length;
}

}  // namespace tolvar::channel::detail
