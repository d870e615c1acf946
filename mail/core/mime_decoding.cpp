/*
 * Decodes received message text: base64 and quoted-printable content one line at a time, and RFC
 * 2047 encoded words in header text, either converted to UTF-8 through TextDecoder or left as raw
 * bytes. nextEncodedWord finds and decodes one well-formed word at a time. walkEncodedWords drives
 * it across a whole string and hands each word, and each stretch of text between words, to two
 * callbacks, which the two public header functions fill in differently. Base64Decoder keeps its
 * bit state between calls, so content lines must be fed in order and the decoder reset between
 * parts.
 */
#include "mail/core/mime_decoding.h"

#include <optional>

#include "mail/core/text_decoder.h"

namespace tolvar::mail {
namespace {

// The base64 alphabet plus "=", used to reject a B-encoded payload that holds any other character
// before it is decoded.
constexpr std::string_view kBase64Characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Gives the value of one hex digit in either case, or -1, so callers test both digits of an escape
// before combining them as high*16+low: "=3D" gives 3*16+13 = 61.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Records the word's span in the source text, so callers can copy what lies between words, and its
// payload bytes, still in the named charset.
struct EncodedWord {
    std::size_t begin, end;  // [begin, end) in the text
    std::string charset;
    std::string bytes;
};

// The "Q" encoding of RFC 2047: "_" is a space, "=XX" a byte.
std::string qDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The next well-formed encoded word "=?charset?B|Q?text?=" at or after `from`.
std::optional<EncodedWord> nextEncodedWord(std::string_view text, std::size_t from) {
    // Each rejected candidate resumes the search two characters past its "=?", so a malformed word
    // is skipped without losing a later word that starts inside it.
    for (std::size_t start; (start = text.find("=?", from)) != std::string_view::npos; from = start + 2) {
        const std::size_t q1 = text.find('?', start + 2);
        // With no "?" after this "=?", no later "=?" can have one either, so no word can follow
        // and the search ends.
        if (q1 == std::string_view::npos) return std::nullopt;
        // The encoding must be a single character between two question marks, as in "=?UTF-8?B?".
        if (q1 + 2 >= text.size() || text[q1 + 2] != '?') continue;
        const char encoding = text[q1 + 1];
        const std::size_t close = text.find("?=", q1 + 3);
        // Any later word would need its closing "?=" beyond this point too, so with none here none
        // can follow.
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view charset = text.substr(start + 2, q1 - start - 2);
        if (charset.empty() || charset.find_first_of(" \t") != std::string_view::npos) continue;
        // Only the part before "*" names the charset: "UTF-8*en" becomes "UTF-8".
        charset = charset.substr(0, charset.find('*'));  // RFC 2231 language suffix
        const std::string_view payload = text.substr(q1 + 3, close - q1 - 3);
        // A space or tab inside the payload means this is not an encoded word.
        if (payload.find_first_of(" \t") != std::string_view::npos) continue;
        EncodedWord word{start, close + 2, std::string(charset), {}};
        if (encoding == 'B' || encoding == 'b') {
            if (payload.find_first_not_of(kBase64Characters) != std::string_view::npos) continue;
            // A fresh decoder is used, so no bits carry over from content decoding.
            word.bytes = Base64Decoder().decodeLine(payload);
        } else if (encoding == 'Q' || encoding == 'q') {
            word.bytes = qDecode(payload);
        } else {
            continue;
        }
        return word;
    }
    return std::nullopt;
}

bool isBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

template <typename OnWord, typename OnText>
void walkEncodedWords(std::string_view raw, OnWord onWord, OnText onText) {
    std::size_t at = 0;
    bool afterWord = false;
    while (auto word = nextEncodedWord(raw, at)) {
        const std::string_view between = raw.substr(at, word->begin - at);
        // Only blank text lying between two words is dropped; blank text before the first word is
        // still passed on.
        if (!(afterWord && isBlank(between))) onText(between);
        onWord(*word);
        at = word->end;
        afterWord = true;
    }
    // The text after the last word always reaches onText, even when it is empty.
    onText(raw.substr(at));
}

}  // namespace

// Bits left over from an earlier line stay in bits_, so a group split across lines decodes once
// its remaining characters arrive.
std::string Base64Decoder::decodeLine(std::string_view line) {
    std::string out;
    // Three bytes per four characters, plus three spare: a 76-character line reserves 57+3 = 60
    // bytes.
    out.reserve(line.size() * 3 / 4 + 3);
    for (char c : line) {
        if (c == '=') {
            // Padding ends the group; what is left of it is dropped.
            if (bits_.partial()) ended_ = true;
            bits_.clear();
            continue;
        }
        const int value = base64Value(c);
        // Line breaks and any other character outside the alphabet are skipped without ending the
        // group.
        if (value < 0) continue;
        ended_ = false;
        bits_.add(value, out);
    }
    return out;
}

std::string quotedPrintableDecodeLine(std::string_view line) {
    // White space at the end of a line was added in transport (RFC 2045 6.7),
    // and so was a CR that some gateways write before the CR LF.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    std::string out;
    out.reserve(line.size() + 2);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '=') {
            out += line[i];
            continue;
        }
        // A lone "=" at the end, once trailing white space is stripped, is a soft line break: the
        // line joins the next one and no CR LF is added.
        if (i + 1 == line.size()) return out;  // soft line break
        if (i + 2 < line.size() && hexValue(line[i + 1]) >= 0 && hexValue(line[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2]));
            i += 2;
        } else {
            out += '=';
        }
    }
    // A hard line break: the line arrived without one, so it is put back.
    out += "\r\n";
    return out;
}

std::string decodeHeaderText(std::string_view raw) {
    // Without "=?" there can be no encoded word, so the whole text goes straight through
    // Any2Unicode.
    if (raw.find("=?") == std::string_view::npos) return Any2Unicode(raw);
    std::string out;
    walkEncodedWords(
        raw,
        [&out](const EncodedWord& word) {
            // A fresh decoder per word, finished at once, so bytes left over from one word never
            // reach the next.
            TextDecoder decoder(word.charset);
            out += decoder.decode(word.bytes);
            out += decoder.finish();
        },
        [&out](std::string_view text) { out += Any2Unicode(text); });
    return out;
}

std::string decodeEncodedWordsToBytes(std::string_view raw) {
    if (raw.find("=?") == std::string_view::npos) return std::string(raw);
    std::string out;
    walkEncodedWords(raw, [&out](const EncodedWord& word) { out += word.bytes; }, [&out](std::string_view text) { out += text; });
    return out;
}

}  // namespace tolvar::mail
