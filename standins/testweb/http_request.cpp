#include "standins/testweb/http_request.h"

#include "platform/ascii_case.h"

namespace tolvar::testweb {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; "+" is a space in a query only. nullopt for a broken escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Two characters must follow the '%': "%41" decodes, "%4" at the end is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // For example "%41" gives 4*16+1 = 65, the character 'A'.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Every CR is followed by LF and every LF follows a CR.
bool onlyCrLfLineEnds(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A bare CR or a bare LF anywhere makes the head unacceptable.
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

}  // namespace

std::size_t requestHeadEnd(std::string_view data) {
    for (std::size_t lineStart = 0;;) {
        const std::size_t lf = data.find('\n', lineStart);
        if (lf == std::string_view::npos) return std::string_view::npos;
        // The head ends at the first empty line, either "\n" alone or "\r\n"; for "GET /
        // HTTP/1.0\r\n\r\n" the blank line's LF is at 17, so 18 is returned.
        if (lf == lineStart || (lf == lineStart + 1 && data[lineStart] == '\r')) return lf + 1;
        lineStart = lf + 1;
    }
}

std::optional<HttpRequest> parseRequestHead(std::string_view head) {
    if (!onlyCrLfLineEnds(head)) return std::nullopt;
    // Without any CRLF the whole head is taken as the request line.
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos || firstSpace == 0) return std::nullopt;
    const std::size_t secondSpace = line.find(' ', firstSpace + 1);
    // The line must contain exactly two spaces: method, target and version.
    if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view version = line.substr(secondSpace + 1);
    if (version != "HTTP/1.0" && version != "HTTP/1.1") return std::nullopt;

    HttpRequest request;
    request.method = std::string(line.substr(0, firstSpace));
    for (char c : request.method) {
        // The method must consist only of uppercase ASCII letters; "get" or "M-SEARCH" is refused.
        if (c < 'A' || c > 'Z') return std::nullopt;
    }
    std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Only targets starting with '/' are accepted, so "*" and absolute URIs fail.
    if (target.empty() || target.front() != '/') return std::nullopt;
    const std::size_t mark = target.find('?');
    if (mark != std::string_view::npos) {
        request.query = std::string(target.substr(mark + 1));
        target = target.substr(0, mark);
    }
    auto path = percentDecode(target, false);
    // Paths keep '+' as it is, and a decoded "%00" is refused so that no NUL reaches later path
    // handling.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    request.path = std::move(*path);
    return request;
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        const auto key = percentDecode(pair.substr(0, equals), true);
        if (key && equalsIgnoringAsciiCase(*key, name)) {
            // The first key that matches without regard to ASCII case wins; a key without '='
            // gives an empty value, and a broken escape in the value gives nullopt instead of
            // searching further.
            return percentDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> safeSegments(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        // One dot segment anywhere refuses the path: "/a/../b" gives nullopt, while "/a//b/" gives
        // {"a","b"} because empty segments are dropped.
        if (segment == "." || segment == "..") return std::nullopt;
        if (!segment.empty()) segments.emplace_back(segment);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

}  // namespace tolvar::testweb
