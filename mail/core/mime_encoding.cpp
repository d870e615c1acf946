/*
 * Encodes, and strictly decodes, RFC 2045 transfer encodings for whole buffers rather than line by
 * line. The base64 decoder rejects anything but the alphabet and white space, the base64 encoder
 * cuts its output into lines, and the quoted-printable encoder tracks the current line length to
 * place soft breaks.
 */
#include "mail/core/mime_encoding.h"

#include "mail/core/base64_bits.h"

namespace tolvar::mail {

std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    Base64Bits bits;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            // Once "=" has been seen only white space may follow; any later alphabet character
            // makes the whole decode fail.
            padding = true;
            continue;
        }
        const int value = base64Value(c);
        if (value < 0 || padding) return std::nullopt;
        bits.add(value, out);
    }
    return out;
}

std::string base64Lines(std::string_view bytes) {
    std::string out;
    // 57 input bytes encode to exactly 76 characters, so every line but the last is full; empty
    // input gives an empty string.
    for (std::size_t at = 0; at < bytes.size(); at += 57) {
        out += base64Encode(bytes.substr(at, 57));
        out += "\r\n";
    }
    return out;
}

std::string quotedPrintableEncode(std::string_view bytes) {
    constexpr char kHex[] = "0123456789ABCDEF";
    constexpr std::size_t kMaxLine = 76;
    std::string out;
    std::size_t lineLength = 0;
    auto emit = [&](std::string_view token) {
        // A soft break keeps room for the "=" that ends the cut line.
        if (lineLength + token.size() > kMaxLine - 1) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += token;
        lineLength += token.size();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            lineLength = 0;
            ++i;
            continue;
        }
        const bool lineEndsHere = i + 1 == bytes.size() || (bytes[i + 1] == '\r' && i + 2 < bytes.size() && bytes[i + 2] == '\n');
        // A space or tab just before CR LF or the end of the input is escaped, since decoders
        // strip trailing white space; "=" itself is always escaped.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEndsHere);
        if (literal) {
            const char one[1] = {static_cast<char>(c)};
            emit(std::string_view(one, 1));
        } else {
            const char escaped[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            emit(std::string_view(escaped, 3));
        }
    }
    return out;
}

}  // namespace tolvar::mail
