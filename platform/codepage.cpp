#include "platform/codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/numbered_error.h"

namespace tolvar {
namespace cp932 {
// Built from iconv at build time (tools/cp932_table_gen.cpp). To Unicode: a
// single byte at its own index, a two-byte character at lead * 256 + trail.
// From Unicode: one byte as its value, two bytes as lead * 256 + trail. 0
// where iconv has no answer.
extern const std::uint16_t kToUnicode[65536];
extern const std::uint16_t kFromUnicode[65536];
}  // namespace cp932

namespace {

char* putUtf8(char* out, std::uint32_t cp) {
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return out + 2;
    }
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return out + 3;
}

// The code point of the well-formed UTF-8 sequence of at most three bytes at
// text[i] that ends before `end`, with its length; {0, 0} for anything else
// (no code page 932 character lies beyond U+FFFF).
struct Decoded {
    std::uint32_t codePoint;
    std::size_t length;
};
Decoded decodeUtf8(std::string_view text, std::size_t i, std::size_t end) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    const auto continuation = [&](std::size_t at) { return at < end && (byte(at) & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1))
        return {static_cast<std::uint32_t>((lead & 0x1F) << 6 | (byte(i + 1) & 0x3F)), 2};
    if ((lead & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
        const std::uint32_t cp = (lead & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
    }
    return {0, 0};
}

std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

std::string describeCodePoint(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t length = std::min(utf8SequenceLength(bytes[0]), utf8.size());
    if (length == 1) {
        char text[32];
        std::snprintf(text, sizeof text, "byte 0x%02X", bytes[0]);
        return text;
    }
    unsigned codePoint = bytes[0] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    char text[32];
    std::snprintf(text, sizeof text, "character U+%04X", codePoint);
    return text;
}

// The end of the run of ASCII bytes from i, eight bytes at a time.
std::size_t asciiRunEnd(std::string_view text, std::size_t i) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & kHighBits) break;
        i += 8;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// Both directions copy ASCII runs as they are (code page 932 keeps ASCII)
// and hand each other character to convertChar(i, cursor), which writes it
// through cursor and returns how many bytes it read: settings and logs are
// mostly ASCII. The other characters are written in slices with room made for
// their longest result, maxGrowth bytes for each byte read and some for a
// character that ends past the slice; finding each run's end first, and
// appending a character at a time, cost a sixth of the time.
template <typename ConvertChar>
void convert(std::string& out, std::string_view text, std::size_t maxGrowth, ConvertChar convertChar) {
    constexpr std::size_t kSlice = 64;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t ascii = asciiRunEnd(text, i);
        out.append(text.data() + i, ascii - i);
        i = ascii;
        while (i < n && static_cast<unsigned char>(text[i]) >= 0x80) {
            const std::size_t start = out.size();
            out.resize(start + maxGrowth * (std::min(kSlice, n - i) + 3));
            char* cursor = out.data() + start;
            try {
                for (const std::size_t stop = std::min(n, i + kSlice);
                     i < stop && static_cast<unsigned char>(text[i]) >= 0x80;)
                    i += convertChar(i, cursor);
            } catch (...) {
                out.resize(static_cast<std::size_t>(cursor - out.data()));  // what was converted, no room left over
                throw;
            }
            out.resize(static_cast<std::size_t>(cursor - out.data()));
        }
    }
}

}  // namespace

std::string cp932ToUtf8(std::string_view cp932, OnInvalid onInvalid) {
    const std::size_t n = cp932.size();
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(cp932[at]); };
    std::string out;
    out.reserve(n + n / 2);
    convert(out, cp932, 3, [&](std::size_t i, char*& cursor) -> std::size_t {  // one byte may become three
        const unsigned char lead = byteAt(i);
        const bool leadByte = isCp932LeadByte(lead);
        const bool pair = leadByte && i + 1 < n;
        const std::uint16_t cp = leadByte ? (pair ? cp932::kToUnicode[lead << 8 | byteAt(i + 1)] : 0) : cp932::kToUnicode[lead];
        if (cp != 0) {
            cursor = putUtf8(cursor, cp);
        } else if (onInvalid == OnInvalid::Throw) {
            char text[96];
            std::snprintf(text, sizeof text, "Invalid code page 932 byte 0x%02X at offset %zu", lead, i);
            throw NumberedError(error_number::InvalidProcedureCall, "codepage", text);
        } else {
            cursor = std::copy_n("\xEF\xBF\xBD", 3, cursor);
        }
        return pair ? 2 : 1;
    });
    return out;
}

void appendUtf8ToCp932(std::string& out, std::string_view utf8, OnInvalid onInvalid) {
    const std::size_t n = utf8.size();
    convert(out, utf8, 1, [&](std::size_t i, char*& cursor) -> std::size_t {  // never longer than the UTF-8
        const Decoded decoded = decodeUtf8(utf8, i, n);
        if (decoded.length != 0) {
            if (const std::uint16_t code = cp932::kFromUnicode[decoded.codePoint]) {
                if (code > 0xFF) *cursor++ = static_cast<char>(code >> 8);
                *cursor++ = static_cast<char>(code & 0xFF);
                return decoded.length;
            }
        }
        // The sequence as far as it goes before an ASCII byte or the end.
        const std::size_t wanted = utf8SequenceLength(static_cast<unsigned char>(utf8[i]));
        std::size_t length = 1;
        while (length < wanted && i + length < n && static_cast<unsigned char>(utf8[i + length]) >= 0x80) ++length;
        if (onInvalid == OnInvalid::Throw)
            throw NumberedError(error_number::InvalidProcedureCall, "codepage",
                                "The " + describeCodePoint(utf8.substr(i, length)) + " cannot be written in code page 932");
        *cursor++ = '?';
        return length;
    });
}

std::string utf8ToCp932(std::string_view utf8, OnInvalid onInvalid) {
    std::string out;
    out.reserve(utf8.size());
    appendUtf8ToCp932(out, utf8, onInvalid);
    return out;
}

std::size_t cp932ByteLength(std::string_view utf8) {
    return utf8ToCp932(utf8, OnInvalid::Replace).size();
}

}  // namespace tolvar
