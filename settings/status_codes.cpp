/*
 * Reads an administrator's list of HTTP status codes into ExpectedStatus, tests codes against it
 * and writes it back in canonical form. Each comma-separated part is trimmed of spaces and tabs. A
 * part is either one code or a first-last range, and every code must be exactly three digits
 * within 100 to 599. One bad part refuses the whole text.
 */
#include "settings/status_codes.h"

namespace tolvar::settings {

namespace {

// More than this many parts is no list an administrator means.
constexpr std::size_t kMostRanges = 32;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<int> codeOf(std::string_view text) {
    text = trimmed(text);
    if (text.size() != 3) return std::nullopt;
    int code = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        code = code * 10 + (c - '0');
    }
    if (code < 100 || code > 599) return std::nullopt;
    return code;
}

}  // namespace

std::optional<ExpectedStatus> ExpectedStatus::parse(std::string_view text) {
    ExpectedStatus expected;
    // Cleared because the default constructor starts with 200-399.
    expected.ranges_.clear();
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        const auto dash = part.find('-');
        const auto first = codeOf(part.substr(0, dash));
        // A part without a dash is a one-code range; "200-" gives an empty last code, which codeOf
        // refuses.
        const auto last = dash == std::string_view::npos ? first : codeOf(part.substr(dash + 1));
        // Testing the size before push_back stops the list at 32 ranges.
        if (!first || !last || *last < *first || expected.ranges_.size() == kMostRanges) return std::nullopt;
        expected.ranges_.push_back({*first, *last});
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return expected;
}

bool ExpectedStatus::accepts(long code) const {
    for (const auto& range : ranges_)
        if (code >= range.first && code <= range.last) return true;
    return false;
}

std::string ExpectedStatus::text() const {
    std::string text;
    for (const auto& range : ranges_) {
        if (!text.empty()) text += ',';
        text += std::to_string(range.first);
        // A one-code range prints bare, so "200-200" reads back as "200".
        if (range.last != range.first) text += '-' + std::to_string(range.last);
    }
    return text;
}

}  // namespace tolvar::settings
