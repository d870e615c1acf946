/*
 * Turns a host's UTF-8 message into the bytes sent in SMTP's data phase. prepareMessage splits the
 * header from the body at the first empty line and checks both are UTF-8. It adds Date and
 * MIME-Version, and Content-Type and Content-Transfer-Encoding when the host named none, then
 * sends the header through outgoingHeader, which drops Bcc, applies encoded words and folds. Any
 * failure returns as text in OutgoingMessage::error with empty bytes, before anything is
 * assembled.
 */
#include "mail/core/outgoing_message.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "mail/core/header_words.h"
#include "mail/core/iso2022jp.h"
#include "mail/core/mime_encoding.h"
#include "platform/ascii_case.h"

namespace tolvar::mail {
namespace {

// The lead byte fixes the length: C2–DF two, E0–EF three, F0–F4 four, anything else above 7F
// fails. Each following byte must be 10xxxxxx, and the assembled code point may not be overlong, a
// surrogate or beyond U+10FFFF; E0 80 80 assembles 0, below the three-byte minimum 0x800, and
// fails.
bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        char32_t code = lead;
        if (lead >= 0x80) {
            if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
            else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
            else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
            else return false;
            if (at + length > text.size()) return false;
            for (std::size_t i = 1; i < length; ++i) {
                const unsigned char next = static_cast<unsigned char>(text[at + i]);
                if ((next & 0xC0) != 0x80) return false;
                code = code << 6 | (next & 0x3F);
            }
            const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        }
        at += length;
    }
    return true;
}

// A header field with its continuation lines, CR LF after each line.
struct Field {
    std::string name;  // lower case
    std::string text;
};

// A line starting with a space or tab joins the previous field, so a field's text keeps its
// continuation lines and every CR LF. A line without a colon gets an empty name, and a leading
// continuation line becomes a field of its own.
std::vector<Field> headerFields(std::string_view header) {
    std::vector<Field> fields;
    for (std::size_t at = 0; at < header.size();) {
        std::size_t end = header.find("\r\n", at);
        end = end == std::string_view::npos ? header.size() : end + 2;
        const std::string_view line = header.substr(at, end - at);
        at = end;
        if (!fields.empty() && (line.front() == ' ' || line.front() == '\t')) {
            fields.back().text += line;
            continue;
        }
        const std::size_t colon = line.find(':');
        std::string_view name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        fields.push_back({asciiLower(name), std::string(line)});
    }
    return fields;
}

// Folds a line at the last space or tab that keeps it within the limit; a
// line without one stays as it is.
std::string foldLine(std::string_view line) {
    std::string out;
    while (line.size() > kMaxLineOctets) {
        std::size_t cut = line.find_last_of(" \t", kMaxLineOctets);
        // A blank only at position 0 is no fold point: removing an empty prefix would loop for
        // ever, so such a line stays long.
        if (cut == std::string_view::npos || cut == 0) break;
        out.append(line.substr(0, cut));
        out += "\r\n";
        // The blank stays at the front of the remainder, making it a continuation line; a
        // 1,200-octet line whose last fitting space is at 900 becomes 900 octets, CR LF, then 300
        // octets starting with that space.
        line.remove_prefix(cut);
    }
    out.append(line);
    return out;
}

// Each CR LF line is folded on its own; a final CR LF is kept only if the text had one.
std::string foldLines(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        const bool more = end != std::string_view::npos;
        if (!more) end = text.size();
        out += foldLine(text.substr(at, end - at));
        if (more) out += "\r\n";
        at = more ? end + 2 : end;
    }
    return out;
}

bool hasField(const std::vector<Field>& fields, std::string_view name) {
    for (const auto& field : fields)
        if (field.name == name) return true;
    return false;
}

}  // namespace

std::size_t longestLine(std::string_view bytes) {
    std::size_t longest = 0;
    // The loop runs to at == size so the piece after the last LF is measured too; "ab\r\ncde"
    // measures 2 and 3, giving 3.
    for (std::size_t at = 0; at <= bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::size_t length = end - at;
        if (end < bytes.size() && length > 0 && bytes[end - 1] == '\r') --length;
        longest = std::max(longest, length);
        at = end + 1;
    }
    return longest;
}

CharsetText toMailCharset(std::string_view utf8) {
    if (!isUtf8(utf8)) return {{}, {}, "MESSAGE TEXT IS NOT UTF-8"};
    // ISO-2022-JP whenever the converter takes every character; otherwise the UTF-8 goes as it is.
    if (std::optional<std::string> iso = toIso2022Jp(utf8)) return {std::move(*iso), "ISO-2022-JP", {}};
    return {std::string(utf8), "UTF-8", {}};
}

bool needsTransferEncoding(const CharsetText& text) {
    // UTF-8 is always encoded; ISO-2022-JP only when a line exceeds kMaxLineOctets.
    return text.charset == "UTF-8" || longestLine(text.bytes) > kMaxLineOctets;
}

std::string dateField(std::time_t now) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is seconds east of UTC: 32400 gives 540 minutes, printed "+0900"; −12600 gives
    // −210, printed "-0330" from the absolute value.
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

// Encoding runs before folding because encoded words lengthen lines.
std::string outgoingHeader(std::string_view header) {
    std::string kept;
    for (const auto& field : headerFields(header))
        if (field.name != "bcc") kept += field.text;
    return foldLines(encodeHeaderText(kept));
}

OutgoingMessage prepareMessage(std::string_view message, std::time_t now) {
    std::size_t bodyAt = std::string_view::npos;
    std::string_view header = message;
    // A leading empty line means an empty header; otherwise the header keeps its last CR LF, and
    // with no empty line at all the whole message is header and no body is written.
    if (message.substr(0, 2) == "\r\n") {
        header = {};
        bodyAt = 2;
    } else if (const std::size_t blank = message.find("\r\n\r\n"); blank != std::string_view::npos) {
        header = message.substr(0, blank + 2);
        bodyAt = blank + 4;
    }
    if (!isUtf8(header)) return {{}, "MESSAGE HEADER IS NOT UTF-8"};
    const std::vector<Field> fields = headerFields(header);
    std::string added;
    if (!hasField(fields, "date")) added += dateField(now) + "\r\n";

    // A host that labels its body itself has made the choice; the engine keeps it.
    const bool hostLabelled = hasField(fields, "content-type") || hasField(fields, "content-transfer-encoding");
    // MIME-Version is added only when a Content- field is present or is about to be added for a
    // body.
    if (!hasField(fields, "mime-version") && (hostLabelled || bodyAt != std::string_view::npos))
        added += "MIME-Version: 1.0\r\n";
    std::string body;
    if (bodyAt != std::string_view::npos) {
        const std::string_view text = message.substr(bodyAt);
        if (hostLabelled) {
            if (!isUtf8(text)) return {{}, "MESSAGE TEXT IS NOT UTF-8"};
            std::optional<std::string> iso = toIso2022Jp(text);
            if (!iso) return {{}, "MESSAGE TEXT HOLDS CHARACTERS ISO-2022-JP LACKS (THE HOST NAMED ITS Content-Type)"};
            if (longestLine(*iso) > kMaxLineOctets)
                return {{}, "MESSAGE LINE LONGER THAN 998 OCTETS (THE HOST NAMED ITS Content-Type)"};
            body = std::move(*iso);
        } else {
            CharsetText converted = toMailCharset(text);
            if (!converted.error.empty()) return {{}, converted.error};
            const bool encode = needsTransferEncoding(converted);
            added += "Content-Type: text/plain; charset=" + converted.charset + "\r\n";
            added += std::string("Content-Transfer-Encoding: ") + (encode ? "base64" : "7bit") + "\r\n";
            body = encode ? base64Lines(converted.bytes) : std::move(converted.bytes);
        }
    }
    OutgoingMessage out;
    // The added fields follow the host's fields and are neither encoded nor folded.
    out.bytes = outgoingHeader(header) + added;
    // Checked after folding, so only a line without a blank to fold at can still be too long.
    if (longestLine(out.bytes) > kMaxLineOctets) return {{}, "HEADER LINE LONGER THAN 998 OCTETS WITHOUT A SPACE TO FOLD AT"};
    // This CR LF is the empty line between header and body.
    if (bodyAt != std::string_view::npos) out.bytes += "\r\n" + body;
    return out;
}

}  // namespace tolvar::mail
