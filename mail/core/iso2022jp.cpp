/*
 * Converts UTF-8 to ISO-2022-JP through one iconv descriptor per encoder. encode passes pure ASCII
 * through unchanged. Any other text first has its half-width katakana replaced by full-width
 * forms, then goes through iconv in 4096-byte pieces and ends with iconv's return to ASCII. A
 * character that iconv rejects makes the whole result nullopt.
 */
#include "mail/core/iso2022jp.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace tolvar::mail {
namespace {

// Half-width katakana (U+FF61 to U+FF9F) has no code in ISO-2022-JP; mail
// carries the full-width forms, with a following sound mark joined in.
constexpr std::u32string_view kFullWidth =
    U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

// In Unicode a voiced form follows its base by one code point. In the ハ row the voiced and
// semi-voiced forms come one and two after the base, so the row's bases sit three apart. A result
// of 0 means there is no joined form, and the mark then stays a character of its own.
char32_t joinSoundMark(char32_t base, char32_t mark) {
    if (mark == U'゛') {
        if (base == U'ウ') return U'ヴ';
        if (std::u32string_view(U"カキクケコサシスセソタチツテト").find(base) != std::u32string_view::npos ||
            (base >= U'ハ' && base <= U'ホ' && (base - U'ハ') % 3 == 0))
            return base + 1;
    } else if (base >= U'ハ' && base <= U'ホ' && (base - U'ハ') % 3 == 0) {
        return base + 2;
    }
    return 0;
}

void appendUtf8(std::string& out, char32_t c) {
    // Three bytes suffice, since every value passed in is a table entry or a joined form, and all
    // of these lie in UTF-8's three-byte range.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// U+FF61..U+FF9F are EF BD A1..EF BE 9F in UTF-8.
char32_t halfWidthAt(std::string_view text, std::size_t at) {
    if (at + 3 > text.size() || static_cast<unsigned char>(text[at]) != 0xEF) return 0;
    const unsigned char second = static_cast<unsigned char>(text[at + 1]), third = static_cast<unsigned char>(text[at + 2]);
    if ((second != 0xBD && second != 0xBE) || third < 0x80 || third > 0xBF) return 0;
    // For EF BD B6 this gives 0xF000 | 0x3D << 6 | 0x36 = U+FF76.
    const char32_t c = 0xF000 | (second & 0x3F) << 6 | (third & 0x3F);
    return c >= 0xFF61 && c <= 0xFF9F ? c : 0;
}

std::string widenHalfWidthKatakana(std::string_view text) {
    // Every half-width katakana starts with byte EF, so text without that byte is returned at
    // once.
    if (text.find('\xEF') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t half = halfWidthAt(text, at);
        if (!half) {
            out += text[at++];
            continue;
        }
        // The table is indexed by the code point less U+FF61.
        char32_t full = kFullWidth[half - 0xFF61];
        at += 3;
        if (const char32_t mark = halfWidthAt(text, at); mark == 0xFF9E || mark == 0xFF9F) {
            if (const char32_t joined = joinSoundMark(full, kFullWidth[mark - 0xFF61])) {
                full = joined;
                at += 3;
            }
        }
        appendUtf8(out, full);
    }
    return out;
}

}  // namespace

Iso2022JpEncoder::Iso2022JpEncoder() : cd_(iconv_open("ISO-2022-JP", "UTF-8")) {
    if (cd_ == reinterpret_cast<void*>(-1)) throw std::runtime_error("iconv has no ISO-2022-JP");
}

Iso2022JpEncoder::~Iso2022JpEncoder() { iconv_close(static_cast<iconv_t>(cd_)); }

std::optional<std::string> Iso2022JpEncoder::encode(std::string_view original) {
    // Plain ASCII is its own ISO-2022-JP; iconv would take a second for 8 MB of it.
    if (std::all_of(original.begin(), original.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\x1B' && c != '\x0E' && c != '\x0F'; }))
        return std::string(original);
    const std::string widened = widenHalfWidthKatakana(original);
    const auto cd = static_cast<iconv_t>(cd_);
    // Resets any shift state that an earlier call could have left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(widened.data());
    std::size_t inLeft = widened.size();
    while (inLeft > 0) {
        char* outAt = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &outAt, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outAt - buffer));
        // E2BIG only means the buffer filled, so the loop drains it and goes on. Any other
        // failure, such as a character ISO-2022-JP lacks, ends with nullopt.
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    char* outAt = buffer;  // back to ASCII at the end
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outAt, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outAt - buffer));
    return out;
}

std::optional<std::string> toIso2022Jp(std::string_view utf8) {
    Iso2022JpEncoder encoder;
    return encoder.encode(utf8);
}

}  // namespace tolvar::mail
