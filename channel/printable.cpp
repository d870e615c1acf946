/*
 * Renders text from elsewhere as one line that cannot drive a terminal. The text is decoded as
 * UTF-8 one character at a time; line breaks, backslashes and control characters are escaped, and
 * bytes that are not UTF-8 become \xHH. excerpt first cuts long text on a character boundary.
 */
#include "channel/printable.h"

#include <cstdio>

#include "channel/utf8.h"

namespace tolvar::channel {
namespace {

void appendEscape(std::string& out, const char* format, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t point = 0;
        const std::size_t length = detail::utf8Character(text, point);
        // A length of 0 means no valid UTF-8 character starts here; only that one byte is escaped
        // and skipped, so decoding resumes at the next byte.
        if (length == 0) appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[0]));
        else if (point == '\n') out += "\\n";
        else if (point == '\r') out += "\\r";
        else if (point == '\\') out += "\\\\";
        else if ((point < 0x20 && point != '\t') || point == 0x7F) appendEscape(out, "\\x%02x", point);
        else if ((point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029) appendEscape(out, "\\u%04x", point);
        else out.append(text.substr(0, length));
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

std::string excerpt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return printable(text);
    std::size_t cut = limit;
    while (cut > 0 && detail::isContinuationByte(text[cut])) --cut;
    return printable(text.substr(0, cut)) + "…";
}

}  // namespace tolvar::channel
