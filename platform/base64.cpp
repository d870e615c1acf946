/*
 * Encodes bytes in base64 with either alphabet. Each three bytes form a 24-bit value cut into four
 * 6-bit indices, and a final one or two bytes give two or three characters, with '=' padding only
 * when padded.
 */
#include "platform/base64.h"

namespace tolvar {

namespace {

std::string encode(std::string_view bytes, std::string_view alphabet, bool padded) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // Example: "Ma" (0x4D 0x61) gives v = 0x4D6100, whose indices 19, 22 and 4 are "TWE", then one
    // '=' when padded.
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (rest == 2) v |= (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) out += alphabet[(v >> 6) & 63];
        if (padded) out.append(rest == 2 ? 1 : 2, '=');
    }
    return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes) { return encode(bytes, kBase64Alphabet, true); }

std::string base64UrlEncode(std::string_view bytes) { return encode(bytes, kBase64UrlAlphabet, false); }

}  // namespace tolvar
