/*
 * Pulls the sender and the recipients out of a raw message header, and reduces one header address
 * to its bare form. headerAddresses walks the CR LF lines up to the first empty one and gathers
 * each field together with its folded continuation lines. It hands every finished field to
 * takeField, which keeps From and splits To, Cc and Bcc at commas. cleanAddress works on a single
 * value by itself.
 */
#include "mail/core/addresses.h"

#include <algorithm>
#include <cctype>

#include "platform/text_trim.h"

namespace tolvar::mail {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes of 0x80 and above valid input for std::toupper.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

void takeField(std::string_view field, HeaderAddresses& found) {
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return;
    const std::string name = upper(tolvar::trimSpaces(field.substr(0, colon)));
    const std::string_view value = field.substr(colon + 1);
    if (name == "FROM") {
        // A second From field replaces the first.
        found.from = tolvar::trimSpaces(value);
    } else if (name == "TO" || name == "CC" || name == "BCC") {
        std::size_t at = 0;
        // Running up to value.size() inclusive takes the last piece, which has no comma after it;
        // empty pieces, such as the one after the trailing comma in "a, b,", are skipped.
        while (at <= value.size()) {
            const std::size_t comma = std::min(value.find(',', at), value.size());
            std::string piece(tolvar::trimSpaces(value.substr(at, comma - at)));
            if (!piece.empty()) found.recipients.push_back(std::move(piece));
            at = comma + 1;
        }
    }
}

}  // namespace

HeaderAddresses headerAddresses(std::string_view message) {
    HeaderAddresses found;
    std::string field;
    std::size_t at = 0;
    while (at < message.size()) {
        std::size_t end = message.find("\r\n", at);
        if (end == std::string_view::npos) end = message.size();
        const std::string_view line = message.substr(at, end - at);
        at = end + 2;
        if (line.empty()) break;
        if (line.front() == ' ' || line.front() == '\t') {
            std::string continued(line);
            std::replace(continued.begin(), continued.end(), '\t', ' ');
            field += tolvar::trimSpaces(continued);
            continue;
        }
        // The pending field is complete once a line that is not a continuation starts. On the
        // first line it is still empty, and takeField ignores it for lack of a colon.
        takeField(field, found);
        field = std::string(line);
    }
    takeField(field, found);
    return found;
}

std::string cleanAddress(std::string_view address) {
    // Match the parentheses first so that a long run of "(" stays linear.
    std::vector<std::size_t> matching(address.size(), std::string_view::npos), open;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] == '(') {
            open.push_back(i);
        } else if (address[i] == ')' && !open.empty()) {
            matching[open.back()] = i;
            open.pop_back();
        }
    }
    std::string kept;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] == '\r' || address[i] == '\n') {
            continue;  // a line break would end the command it goes into
        } else if (address[i] != '(') {
            kept += address[i];
        } else if (matching[i] != std::string_view::npos) {
            i = matching[i];
        }
    }
    const std::size_t less = kept.find('<');
    const std::size_t close = kept.find('>');
    if (less != std::string::npos && close != std::string::npos) {
        const std::size_t start = less + 1;
        // With the brackets reversed, as in "x>y<", nothing is returned.
        return close >= start ? kept.substr(start, close - start) : std::string();
    }
    return kept;
}

}  // namespace tolvar::mail
