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

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x800) {
        const char bytes[2] = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 2);
    } else {
        const char bytes[3] = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                               static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(bytes, 3);
    }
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
// and look the other characters up: settings and logs are mostly ASCII.
// convertChar(text, i, end, out) converts the character at i, which lies
// within the run [i, end), and returns its length, or 0 when it has none.
template <typename RunEnd, typename ConvertChar, typename OnFailure>
void convert(std::string& out, std::string_view text, RunEnd nonAsciiRunEnd, ConvertChar convertChar,
             OnFailure onFailure) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t ascii = asciiRunEnd(text, i);
        out.append(text.data() + i, ascii - i);
        i = ascii;
        if (i == n) break;
        const std::size_t end = nonAsciiRunEnd(text, i);
        while (i < end) {
            const std::size_t used = convertChar(text, i, end, out);
            i += used ? used : onFailure(text.substr(i, end - i), i, out);
        }
    }
}

}  // namespace

std::string cp932ToUtf8(std::string_view cp932, OnInvalid onInvalid, std::size_t offset) {
    auto runEnd = [](std::string_view text, std::size_t i) {
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80)
            i += isCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        return std::min(i, text.size());
    };
    auto convertChar = [](std::string_view text, std::size_t i, std::size_t end, std::string& out) -> std::size_t {
        const auto lead = static_cast<unsigned char>(text[i]);
        const bool pair = isCp932LeadByte(lead);
        if (pair && i + 1 >= end) return 0;
        const std::uint16_t cp =
            cp932::kToUnicode[pair ? lead << 8 | static_cast<unsigned char>(text[i + 1]) : lead];
        if (cp == 0) return 0;
        appendUtf8(out, cp);
        return pair ? 2 : 1;
    };
    auto onFailure = [onInvalid, offset](std::string_view rest, std::size_t at, std::string& out) -> std::size_t {
        if (onInvalid == OnInvalid::Throw) {
            char text[96];
            std::snprintf(text, sizeof text, "Invalid code page 932 byte 0x%02X at offset %zu",
                          static_cast<unsigned char>(rest[0]), offset + at);
            throw NumberedError(error_number::InvalidProcedureCall, "codepage", text);
        }
        out += "\xEF\xBF\xBD";
        return isCp932LeadByte(static_cast<unsigned char>(rest[0])) && rest.size() > 1 ? 2 : 1;
    };
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2);
    convert(out, cp932, runEnd, convertChar, onFailure);
    return out;
}

void appendUtf8ToCp932(std::string& out, std::string_view utf8, OnInvalid onInvalid) {
    auto runEnd = [](std::string_view text, std::size_t i) {
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
        return i;
    };
    auto convertChar = [](std::string_view text, std::size_t i, std::size_t end, std::string& written) -> std::size_t {
        const Decoded decoded = decodeUtf8(text, i, end);
        if (decoded.length == 0) return 0;
        const std::uint16_t code = cp932::kFromUnicode[decoded.codePoint];
        if (code == 0) return 0;
        if (code > 0xFF) written += static_cast<char>(code >> 8);
        written += static_cast<char>(code & 0xFF);
        return decoded.length;
    };
    auto onFailure = [onInvalid](std::string_view rest, std::size_t, std::string& written) -> std::size_t {
        if (onInvalid == OnInvalid::Throw)
            throw NumberedError(error_number::InvalidProcedureCall, "codepage",
                                "The " + describeCodePoint(rest) + " cannot be written in code page 932");
        written += '?';
        return std::min(utf8SequenceLength(static_cast<unsigned char>(rest[0])), rest.size());
    };
    convert(out, utf8, runEnd, convertChar, onFailure);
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
