#include "mail/core/header_words.h"

#include "mail/core/iso2022jp.h"
#include "mail/core/mime_encoding.h"

namespace tolvar::mail {
namespace {

constexpr std::size_t kMaxLine = 76;
constexpr std::size_t kFrame = 18;  // "=?ISO-2022-JP?B?" and "?="
constexpr std::size_t kMinWordBytes = 12;

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::string encodedWord(std::string_view iso) { return "=?ISO-2022-JP?B?" + base64Encode(iso) + "?="; }

// Bytes of ISO-2022-JP that fit in one word on a line already `used` long.
std::size_t wordBudget(std::size_t used) {
    const std::size_t room = used + kFrame < kMaxLine ? kMaxLine - used - kFrame : 0;
    return std::max(room / 4 * 3, kMinWordBytes);
}

std::string encodedWords(std::string_view utf8, Iso2022JpEncoder& encoder, std::size_t used) {
    std::size_t budget = wordBudget(used);
    std::string words;
    std::string chunk, chunkIso;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = std::min(utf8Length(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
        const std::string longer = chunk + std::string(utf8.substr(at, length));
        std::string longerIso = encoder.encode(longer);
        if (longerIso.size() > budget && !chunk.empty()) {
            if (!words.empty()) words += "\r\n ";
            words += encodedWord(chunkIso);
            chunk.clear();
            budget = wordBudget(1);
            continue;
        }
        chunk = longer;
        chunkIso = std::move(longerIso);
        at += length;
    }
    if (!chunk.empty()) {
        if (!words.empty()) words += "\r\n ";
        words += encodedWord(chunkIso);
    }
    return words;
}

bool isDelimiter(char c) { return c == ' ' || c == '\t' || c == '"' || c == ';' || c == ',' || c == '<' || c == '>' || c == '(' || c == ')'; }

std::string encodeLine(std::string_view line, Iso2022JpEncoder& encoder) {
    if (isAscii(line)) return std::string(line);
    std::size_t firstWide = 0;
    while (static_cast<unsigned char>(line[firstWide]) < 0x80) ++firstWide;
    std::size_t start = firstWide;
    while (start > 0 && !isDelimiter(line[start - 1]) && line[start - 1] != ':' && line[start - 1] != '=') --start;
    std::size_t lastWide = line.size() - 1;
    while (static_cast<unsigned char>(line[lastWide]) < 0x80) --lastWide;
    std::size_t end = lastWide + 1;
    while (end < line.size() && !isDelimiter(line[end])) ++end;
    return std::string(line.substr(0, start)) + encodedWords(line.substr(start, end - start), encoder, start) +
           std::string(line.substr(end));
}

}  // namespace

std::string encodeHeaderText(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    Iso2022JpEncoder encoder;
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = utf8.find("\r\n", at);
        out += encodeLine(utf8.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at), encoder);
        if (end == std::string_view::npos) break;
        out += "\r\n";
        at = end + 2;
    }
    return out;
}

}  // namespace tolvar::mail
