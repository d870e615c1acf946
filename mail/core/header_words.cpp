/*
 * Turns header lines that hold non-ASCII text into base64 encoded words. encodeHeaderText splits
 * at CR LF, and encodeLine keeps the ASCII on both sides of a line, handing the span from the
 * first non-ASCII word to the last to encodedWords. That span takes one charset, chosen once by
 * WordEncoder, and is cut into words that fit the line, with each later word folded onto a line of
 * its own. One Iso2022JpEncoder serves every line.
 */
#include "mail/core/header_words.h"

#include <algorithm>
#include <optional>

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

// The words of one run of text: ISO-2022-JP when it holds the run, else UTF-8.
class WordEncoder {
public:
    // The charset is fixed by trying the whole run once; every chunk of the run then uses that
    // same charset.
    WordEncoder(Iso2022JpEncoder& encoder, std::string_view run) : encoder_(encoder), iso_(encoder.encode(run).has_value()) {}

    std::optional<std::string> bytes(std::string_view utf8) {
        return iso_ ? encoder_.encode(utf8) : std::optional<std::string>(utf8);
    }
    std::string word(std::string_view bytes) const {
        return (iso_ ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?") + base64Encode(bytes) + "?=";
    }
    std::size_t frame() const { return iso_ ? kFrame : kFrame - 5; }

private:
    Iso2022JpEncoder& encoder_;
    bool iso_;
};

// Bytes that fit in one word on a line already `used` long.
std::size_t wordBudget(std::size_t used, std::size_t frame) {
    // Base64 turns each 3 bytes into 4 characters, so room characters hold room / 4 * 3 bytes.
    // After "Subject: " (9) with the 18-character ISO frame, room is 49 and the budget is 36
    // bytes; the budget never drops below 12.
    const std::size_t room = used + frame < kMaxLine ? kMaxLine - used - frame : 0;
    return std::max(room / 4 * 3, kMinWordBytes);
}

std::string encodedWords(std::string_view utf8, Iso2022JpEncoder& encoder, std::size_t used) {
    WordEncoder words(encoder, utf8);
    std::size_t budget = wordBudget(used, words.frame());
    std::string out;
    std::string chunk, chunkBytes;
    for (std::size_t at = 0; at < utf8.size();) {
        // Chunks grow one UTF-8 character at a time, so a word never splits a character; a stray
        // continuation byte counts as one.
        const std::size_t length = std::min(utf8Length(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
        const std::string longer = chunk + std::string(utf8.substr(at, length));
        std::string longerBytes = words.bytes(longer).value_or(longer);
        // Each step re-encodes the whole chunk so that ISO-2022-JP escape sequences count against
        // the budget. A chunk that would overflow becomes a word, and the same character then
        // starts the next chunk; a single character over budget is still taken.
        if (longerBytes.size() > budget && !chunk.empty()) {
            if (!out.empty()) out += "\r\n ";
            out += words.word(chunkBytes);
            chunk.clear();
            budget = wordBudget(1, words.frame());
            continue;
        }
        chunk = longer;
        chunkBytes = std::move(longerBytes);
        at += length;
    }
    if (!chunk.empty()) {
        if (!out.empty()) out += "\r\n ";
        out += words.word(chunkBytes);
    }
    return out;
}

bool isDelimiter(char c) { return c == ' ' || c == '\t' || c == '"' || c == ';' || c == ',' || c == '<' || c == '>' || c == '(' || c == ')'; }

std::string encodeLine(std::string_view line, Iso2022JpEncoder& encoder) {
    if (isAscii(line)) return std::string(line);
    std::size_t firstWide = 0;
    while (static_cast<unsigned char>(line[firstWide]) < 0x80) ++firstWide;
    // Start and end widen to whole words: back to a delimiter, colon or equals sign, and forward
    // to a delimiter.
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
