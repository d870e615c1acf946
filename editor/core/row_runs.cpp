#include "editor/core/row_runs.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvar::quillo {

namespace {

constexpr std::array<std::string_view, 12> kUrlSchemes = {
    "FILE://", "FTP://", "GOPHER://", "HTTP://", "HTTPS://", "IMAP://",
    "LDAP://", "MAILTO:", "NEWS://", "NNTP://", "PROSPERO://", "TELNET://"};

bool isUrlByte(unsigned char c) {
    return (c >= 0x23 && c <= 0x28) || c == 0x2A || c == 0x2B || (c >= 0x2D && c <= 0x3B) || c == 0x3D ||
           (c >= 0x3F && c <= 0x7E);
}

bool isMailByte(unsigned char c) {  // on the upper-case copy
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return true;
    return c != 0 && std::strchr("-./!#$%&*+=?^_`{}~", c) != nullptr;
}

bool isWordByte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::string upperCopy(std::string_view row, const LeadByteTable& lead) {
    std::string upper(row);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const auto c = static_cast<unsigned char>(upper[i]);
        if (lead.isLead(c)) {
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            upper[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

std::size_t charLen(std::string_view text, std::size_t at, const LeadByteTable& lead) {
    return lead.isLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

bool startsWithAt(std::string_view text, std::size_t at, std::string_view what) {
    return !what.empty() && text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

}  // namespace

bool isQuoteLine(std::string_view line, const RunRules& rules, const LeadByteTable& lead) {
    if (line.empty()) return false;
    if (startsWithAt(line, 0, rules.prefix)) return true;
    const std::string_view first = line.substr(0, charLen(line, 0, lead));
    const std::string_view list = rules.prefixList;
    for (std::size_t i = 0; i < list.size(); i += charLen(list, i, lead)) {
        if (list.substr(i, charLen(list, i, lead)) == first) return true;
    }
    return false;
}

std::vector<Run> classifyRow(std::string_view row, bool quote, const RunRules& rules, const LeadByteTable& lead) {
    const std::size_t n = row.size();
    std::vector<int> kinds(n, quote ? slot::kQuote : slot::kNormal);
    std::vector<bool> inTag(n, false);
    const std::string upper = upperCopy(row, lead);

    if (rules.hilite && rules.tagLeft) {
        bool open = false;
        for (std::size_t i = 0; i < n; i += charLen(row, i, lead)) {
            const char c = row[i];
            if (!open && c == rules.tagLeft) open = true;
            if (open) {
                inTag[i] = true;
                if (charLen(row, i, lead) == 2) inTag[i + 1] = true;
                if (rules.hiliteTag >= 0) {
                    kinds[i] = rules.hiliteTag + slot::kHilite;
                    if (charLen(row, i, lead) == 2) kinds[i + 1] = kinds[i];
                }
                if (c == rules.tagRight && !(i + 1 < n && row[i + 1] == rules.tagLeft)) open = false;
            }
        }
    }

    if (rules.hilite && rules.rules) {
        for (std::size_t i = 0; i < n;) {
            std::size_t advance = charLen(row, i, lead);
            if (inTag[i] || kinds[i] < slot::kHilite) {
                for (const HiliteRule& rule : *rules.rules) {
                    if (rule.color < 0 || rule.text.empty() || (rule.insideTag && !inTag[i])) continue;
                    const std::string_view against = rule.caseSensitive ? row : std::string_view(upper);
                    if (!startsWithAt(against, i, rule.text)) continue;
                    const std::size_t end = i + rule.text.size();
                    if (rule.word && ((i > 0 && isWordByte(upper[i - 1])) || (end < n && isWordByte(upper[end])))) {
                        continue;
                    }
                    const std::size_t to = rule.rightAll ? n : end;
                    std::fill(kinds.begin() + i, kinds.begin() + to, rule.color + slot::kHilite);
                    advance = to - i;
                    break;
                }
            }
            i += advance;
        }
    }

    if (rules.linkUrl && row.find(':') != std::string_view::npos) {
        for (std::size_t i = 0; i < n;) {
            const bool scheme = std::any_of(kUrlSchemes.begin(), kUrlSchemes.end(),
                                            [&](std::string_view s) { return startsWithAt(upper, i, s); });
            if (!scheme) {
                i += charLen(row, i, lead);
                continue;
            }
            std::size_t end = i;
            while (end < n && isUrlByte(static_cast<unsigned char>(row[end]))) ++end;
            std::fill(kinds.begin() + i, kinds.begin() + end, slot::kUrl);
            i = std::max(end, i + 1);
        }
    }

    if (rules.linkMail && row.find('@') != std::string_view::npos) {
        for (std::size_t i = 0; i < n;) {
            if (lead.isLead(static_cast<unsigned char>(row[i])) || (!isMailByte(upper[i]) && upper[i] != '@')) {
                i += charLen(row, i, lead);
                continue;
            }
            std::size_t end = i;
            bool at = false;
            while (end < n && (isMailByte(upper[end]) || upper[end] == '@') && kinds[end] != slot::kUrl) {
                at = at || upper[end] == '@';
                ++end;
            }
            if (at && upper[end - 1] != '@' && upper[i] != '@') {
                std::fill(kinds.begin() + i, kinds.begin() + end, slot::kMail);
            }
            i = std::max(end, i + 1);
        }
    }

    if (!rules.found.empty()) {
        const std::string_view against = rules.foundCase ? row : std::string_view(upper);
        const std::string pattern = rules.foundCase ? rules.found : upperCopy(rules.found, lead);
        for (std::size_t i = 0; i < n;) {
            if (startsWithAt(against, i, pattern)) {
                std::fill(kinds.begin() + i, kinds.begin() + i + pattern.size(), slot::kFound);
                i += pattern.size();
            } else {
                i += charLen(row, i, lead);
            }
        }
    }

    std::vector<Run> runs;
    for (std::size_t i = 0; i < n; ++i) {
        if (runs.empty() || runs.back().slot != kinds[i]) runs.push_back({i, kinds[i]});
    }
    if (runs.empty()) runs.push_back({0, quote ? slot::kQuote : slot::kNormal});
    return runs;
}

int slotAt(const std::vector<Run>& runs, std::size_t at) {
    int found = runs.empty() ? slot::kNormal : runs.front().slot;
    for (const Run& run : runs) {
        if (run.start > at) break;
        found = run.slot;
    }
    return found;
}

std::pair<std::size_t, std::size_t> runAround(const std::vector<Run>& runs, std::size_t rowLength, std::size_t at) {
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const std::size_t end = k + 1 < runs.size() ? runs[k + 1].start : rowLength;
        if (at >= runs[k].start && at < end) return {runs[k].start, end};
    }
    return {at, at};
}

}  // namespace tolvar::quillo
