/*
 * Splits one row into coloured runs. A per-byte array of slot numbers starts as normal or quote.
 * Successive passes then overwrite it in a fixed order: tags, highlight rules, URLs, mail
 * addresses and the found string. The array is finally compressed into runs. Case-insensitive
 * tests use an upper-cased copy of the row of the same length, in which double-byte characters are
 * left alone, so offsets in the copy and the row agree. slotAt and runAround answer queries on the
 * finished runs.
 */
#include "editor/core/row_runs.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvar::quillo {

namespace {

// The schemes are upper-case because they are matched against the upper-cased copy, which makes
// the match case-insensitive.
constexpr std::array<std::string_view, 12> kUrlSchemes = {
    "FILE://", "FTP://", "GOPHER://", "HTTP://", "HTTPS://", "IMAP://",
    "LDAP://", "MAILTO:", "NEWS://", "NNTP://", "PROSPERO://", "TELNET://"};

// A URL ends at a space, control byte, '!', '"', ')', ',', '<', '>', or any byte from 0x7F up.
bool isUrlByte(unsigned char c) {
    return (c >= 0x23 && c <= 0x28) || c == 0x2A || c == 0x2B || (c >= 0x2D && c <= 0x3B) || c == 0x3D ||
           (c >= 0x3F && c <= 0x7E);
}

// Only upper-case letters are listed because the byte comes from the upper-cased copy.
bool isMailByte(unsigned char c) {  // on the upper-case copy
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return true;
    // The zero test is needed because strchr would otherwise find the string's terminator.
    return c != 0 && std::strchr("-./!#$%&*+=?^_`{}~", c) != nullptr;
}

bool isWordByte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::string upperCopy(std::string_view row, const LeadByteTable& lead) {
    std::string upper(row);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const auto c = static_cast<unsigned char>(upper[i]);
        // The byte after a lead byte is skipped, so a trail byte that falls in 'a' to 'z' is never
        // altered.
        if (lead.isLead(c)) {
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            upper[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

std::size_t charLen(std::string_view text, std::size_t at, const LeadByteTable& lead) {
    // A lead byte in the last position counts as a single byte.
    return lead.isLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

bool startsWithAt(std::string_view text, std::size_t at, std::string_view what) {
    // An empty string never matches. The size test keeps compare within the text.
    return !what.empty() && text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

}  // namespace

// The whole Prefix string is tried first. Then the line's first character, one or two bytes, is
// compared with each character of PrefixList, walked by characters. With ">|", the line "|abc"
// matches the second entry.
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

namespace {

// The slot of each byte of a row as the passes below mark it, later passes
// over earlier ones.
struct RowMarks {
    RowMarks(std::string_view text, bool quote, const LeadByteTable& leadBytes)
        : row(text), upper(upperCopy(text, leadBytes)), lead(leadBytes),
          kinds(text.size(), quote ? slot::kQuote : slot::kNormal), inTag(text.size(), false) {}

    std::size_t charAt(std::size_t at) const { return charLen(row, at, lead); }
    void fill(std::size_t from, std::size_t to, int kind) {
        std::fill(kinds.begin() + static_cast<std::ptrdiff_t>(from), kinds.begin() + static_cast<std::ptrdiff_t>(to), kind);
    }

    std::string_view row;
    std::string upper;
    const LeadByteTable& lead;
    std::vector<int> kinds;
    std::vector<bool> inTag;
};

// From tagLeft to its tagRight (a tagRight followed by tagLeft keeps the tag open).
void markTags(RowMarks& marks, const RunRules& rules) {
    // The tag opens at tagLeft and stays open through its tagRight, so both brackets are marked as
    // inside the tag.
    const std::size_t n = marks.row.size();
    bool open = false;
    for (std::size_t i = 0; i < n; i += marks.charAt(i)) {
        const char c = marks.row[i];
        if (!open && c == rules.tagLeft) open = true;
        if (!open) continue;
        const std::size_t width = marks.charAt(i);
        for (std::size_t k = i; k < i + width; ++k) marks.inTag[k] = true;
        // Tag bytes take the tag colour only when hiliteTag is set. inTag is marked either way,
        // for the insideTag rules.
        if (rules.hiliteTag >= 0) marks.fill(i, i + width, rules.hiliteTag + slot::kHilite);
        if (c == rules.tagRight && !(i + 1 < n && marks.row[i + 1] == rules.tagLeft)) open = false;
    }
}

// The first rule that matches at a byte colours its text, or the rest of the
// row, and the search goes on after it.
std::size_t markHiliteRuleAt(RowMarks& marks, const std::vector<HiliteRule>& rules, std::size_t i) {
    const std::size_t n = marks.row.size();
    for (const HiliteRule& rule : rules) {
        // Rules with a negative colour or empty text are skipped, as are insideTag rules at a byte
        // outside a tag.
        if (rule.color < 0 || rule.text.empty() || (rule.insideTag && !marks.inTag[i])) continue;
        // The rule's text is compared as stored, against either the row or its upper-cased copy.
        const std::string_view against = rule.caseSensitive ? marks.row : std::string_view(marks.upper);
        if (!startsWithAt(against, i, rule.text)) continue;
        const std::size_t end = i + rule.text.size();
        // A word rule needs a non-word byte or the row edge on both sides. The test uses the
        // upper-cased copy, so lower-case letters count as word bytes. Rule "IF" fails in "IFFY".
        if (rule.word && ((i > 0 && isWordByte(marks.upper[i - 1])) || (end < n && isWordByte(marks.upper[end])))) {
            continue;
        }
        // A rightAll rule colours to the end of the row and returns n - i, so the scan stops after
        // it.
        const std::size_t to = rule.rightAll ? n : end;
        marks.fill(i, to, rule.color + slot::kHilite);
        return to - i;
    }
    // When no rule matches, the scan moves on by one character.
    return marks.charAt(i);
}

void markHiliteRules(RowMarks& marks, const std::vector<HiliteRule>& rules) {
    for (std::size_t i = 0; i < marks.row.size();) {
        // Bytes that an earlier rule already coloured are skipped outside tags. Inside a tag,
        // rules may recolour over the tag colour.
        const bool open = marks.inTag[i] || marks.kinds[i] < slot::kHilite;
        i += open ? markHiliteRuleAt(marks, rules, i) : marks.charAt(i);
    }
}

void markUrls(RowMarks& marks) {
    const std::size_t n = marks.row.size();
    for (std::size_t i = 0; i < n;) {
        // Schemes are tested only at character starts, against the upper-cased copy.
        const bool scheme = std::any_of(kUrlSchemes.begin(), kUrlSchemes.end(),
                                        [&](std::string_view s) { return startsWithAt(marks.upper, i, s); });
        if (!scheme) {
            i += marks.charAt(i);
            continue;
        }
        // The URL covers the scheme and every following URL byte of the original row, so it stops
        // at the first byte isUrlByte rejects.
        std::size_t end = i;
        while (end < n && isUrlByte(static_cast<unsigned char>(marks.row[end]))) ++end;
        marks.fill(i, end, slot::kUrl);
        // max guarantees the scan always moves forward.
        i = std::max(end, i + 1);
    }
}

// A run of address bytes with an @ inside it, not at either end, that no URL took.
void markMailAddresses(RowMarks& marks) {
    const std::size_t n = marks.row.size();
    const std::string& upper = marks.upper;
    const auto addressByte = [&](std::size_t at) { return isMailByte(upper[at]) || upper[at] == '@'; };
    for (std::size_t i = 0; i < n;) {
        // A lead byte, and any byte outside the address set, cannot start an address.
        if (marks.lead.isLead(static_cast<unsigned char>(marks.row[i])) || !addressByte(i)) {
            i += marks.charAt(i);
            continue;
        }
        std::size_t end = i;
        bool at = false;
        // The run stops at the first byte outside the set, including a lead byte, and at any byte
        // a URL already took.
        while (end < n && addressByte(end) && marks.kinds[end] != slot::kUrl) {
            at = at || upper[end] == '@';
            ++end;
        }
        // The '@' must be inside the run: "a@b" is marked, "@b" and "x@" are not. A trailing '.'
        // is an address byte, so it stays in the run.
        if (at && upper[end - 1] != '@' && upper[i] != '@') marks.fill(i, end, slot::kMail);
        i = std::max(end, i + 1);
    }
}

void markFound(RowMarks& marks, const RunRules& rules) {
    // For a case-insensitive search, the pattern is upper-cased the same way as the row so the two
    // compare alike.
    const std::string_view against = rules.foundCase ? marks.row : std::string_view(marks.upper);
    const std::string pattern = rules.foundCase ? rules.found : upperCopy(rules.found, marks.lead);
    for (std::size_t i = 0; i < marks.row.size();) {
        // Matches are taken left to right without overlap. Running last, they overwrite every
        // earlier slot, URLs included.
        if (startsWithAt(against, i, pattern)) {
            marks.fill(i, i + pattern.size(), slot::kFound);
            i += pattern.size();
        } else {
            i += marks.charAt(i);
        }
    }
}

std::vector<Run> runsOf(const std::vector<int>& kinds, int empty) {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // A new run starts wherever the slot changes, so adjacent runs always differ.
        if (runs.empty() || runs.back().slot != kinds[i]) runs.push_back({i, kinds[i]});
    }
    // An empty row still gets one run at 0 with the row's base slot.
    if (runs.empty()) runs.push_back({0, empty});
    return runs;
}

}  // namespace

std::vector<Run> classifyRow(std::string_view row, bool quote, const RunRules& rules, const LeadByteTable& lead) {
    RowMarks marks(row, quote, lead);
    // Tags are marked before the highlight rules so that insideTag rules see inTag.
    if (rules.hilite && rules.tagLeft) markTags(marks, rules);
    if (rules.hilite && rules.rules) markHiliteRules(marks, *rules.rules);
    // The URL and mail passes run only when the row holds a ':' or an '@', which every scheme and
    // every address needs.
    if (rules.linkUrl && row.find(':') != std::string_view::npos) markUrls(marks);
    if (rules.linkMail && row.find('@') != std::string_view::npos) markMailAddresses(marks);
    if (!rules.found.empty()) markFound(marks, rules);
    return runsOf(marks.kinds, quote ? slot::kQuote : slot::kNormal);
}

int slotAt(const std::vector<Run>& runs, std::size_t at) {
    // The result is the slot of the last run starting at or before at. With no runs it is kNormal.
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
        // The search is linear. Each run ends where the next starts, and the last ends at
        // rowLength.
        if (at >= runs[k].start && at < end) return {runs[k].start, end};
    }
    // An offset at or past rowLength, or an empty run list, gives the empty range {at, at}.
    return {at, at};
}

}  // namespace tolvar::quillo
