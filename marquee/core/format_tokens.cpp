/*
 * Scans the text from left to right. At each point it tries a picture code, then a heading code,
 * then a colour code, and otherwise cuts a text run. The fixed-width codes match only with this
 * exact spacing and a single digit in range, so something like "<IMG 0>" falls through to plain
 * text. Every branch consumes at least one character, so the loop always ends.
 */
#include "marquee/core/format_tokens.h"

#include <algorithm>

namespace tolvar::marquee {
namespace {

constexpr std::string_view kColorCode = "<COLOR";

// Matches "<PREFIX d>" with d in [low, high]; returns the digit or -1.
int numberedCode(std::string_view rest, std::string_view prefix, char low, char high) {
    // The prefix, one digit and '>'; for example "<H 3>" is 5 characters, the count that
    // tokenizeMarqueeText removes.
    const std::size_t length = prefix.size() + 2;
    if (rest.size() < length || !rest.starts_with(prefix)) return -1;
    const char digit = rest[prefix.size()];
    if (digit < low || digit > high || rest[prefix.size() + 1] != '>') return -1;
    return digit - '0';
}

// The decimal number right after the first `letter` in the code's body;
// values beyond a colour byte saturate at 255.
int component(std::string_view body, char letter) {
    const std::size_t at = body.find(letter);
    if (at == std::string_view::npos) return 0;
    int value = 0;
    for (std::size_t i = at + 1; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i)
        value = std::min(255, value * 10 + (body[i] - '0'));
    return value;
}

}  // namespace

OleColor parseColorCode(std::string_view code) {
    // Skips the first six characters without checking them; a code shorter than "<COLOR" leaves an
    // empty body, and every component is then 0.
    std::string_view body = code.substr(std::min(code.size(), kColorCode.size()));
    return rgb(component(body, 'R'), component(body, 'G'), component(body, 'B'));
}

std::vector<FormatToken> tokenizeMarqueeText(std::string_view text) {
    using Kind = FormatToken::Kind;
    std::vector<FormatToken> tokens;
    while (!text.empty()) {
        if (int n = numberedCode(text, "<IMG ", '1', '9'); n >= 0) {
            tokens.push_back({Kind::Picture, {}, n, 0});
            // 7 is the length of "<IMG n>".
            text.remove_prefix(7);
        } else if (int h = numberedCode(text, "<H ", '0', '5'); h >= 0) {
            tokens.push_back({Kind::Font, {}, h, 0});
            text.remove_prefix(5);
        } else if (std::size_t close = text.find('>'); text.starts_with(kColorCode) && close != std::string_view::npos) {
            tokens.push_back({Kind::Color, {}, 0, parseColorCode(text.substr(0, close + 1))});
            text.remove_prefix(close + 1);
        } else if (text.starts_with(kColorCode)) {
            // An unclosed colour code would otherwise never be consumed.
            tokens.push_back({Kind::Text, std::string(text), 0, 0});
            text = {};
        } else {
            // A '<' that starts no code becomes a one-character run; any other run stops before
            // the next '<'. For example "a<b" gives "a", "<" and "b".
            const std::size_t next = text.find('<', 1);
            const std::size_t length = text[0] == '<' ? 1 : std::min(next, text.size());
            tokens.push_back({Kind::Text, std::string(text.substr(0, length)), 0, 0});
            text.remove_prefix(length);
        }
    }
    return tokens;
}

}  // namespace tolvar::marquee
