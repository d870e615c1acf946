/*
 * Finds a pattern in the document's lines, forward or backward, starting from a position. Matches
 * start only at character starts, so a match never begins on the trail byte of a double-byte
 * character. A case-insensitive comparison folds ASCII letters only and compares double-byte pairs
 * exactly. pushHistory keeps a list most-recent-first, without duplicates and capped at
 * kHistoryLimit.
 */
#include "editor/core/text_search.h"

#include <algorithm>

namespace tolvar::quillo {

namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool matchesAt(std::string_view line, std::size_t at, std::string_view pattern, bool caseSensitive,
               const LeadByteTable& lead) {
    if (at + pattern.size() > line.size()) return false;
    return textEquals(line.substr(at, pattern.size()), pattern, caseSensitive, lead);
}

std::vector<std::size_t> charStarts(std::string_view text, const LeadByteTable& lead) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        // A lead byte in the last position counts as a single character.
        i += (lead.isLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    }
    return starts;
}

}  // namespace

bool textEquals(std::string_view a, std::string_view b, bool caseSensitive, const LeadByteTable& lead) {
    if (a.size() != b.size()) return false;
    if (caseSensitive) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Lead bytes are judged on a alone. The pair must match exactly, since no case is folded
        // inside a double-byte character.
        if (lead.isLead(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<Match> findText(const EditDocument& doc, std::string_view pattern, bool caseSensitive, bool down,
                              LogicalPos from, bool skipAtStart) {
    if (pattern.empty()) return std::nullopt;
    const LeadByteTable& lead = doc.leadBytes();
    from = doc.clamp(from);
    const auto found = [&](std::size_t line, std::size_t at) {
        return Match{{line, at}, {line, at + pattern.size()}};
    };
    if (down) {
        for (std::size_t line = from.line; line < doc.lineCount(); ++line) {
            const std::string_view text = doc.lineText(line);
            if (text.size() < pattern.size()) continue;
            // Matches before from.offset are skipped, but the walk still starts at 0 so it stays
            // on character boundaries.
            const std::size_t begin = line == from.line ? from.offset : 0;
            for (std::size_t at = 0; at + pattern.size() <= text.size();) {
                // skipAtStart skips only a match exactly at from, so repeating a find moves past
                // the current match.
                const bool skip = at < begin || (skipAtStart && line == from.line && at == from.offset);
                if (!skip && matchesAt(text, at, pattern, caseSensitive, lead)) return found(line, at);
                at += (lead.isLead(static_cast<unsigned char>(text[at])) && at + 1 < text.size()) ? 2 : 1;
            }
        }
        return std::nullopt;
    }
    // Counts down from from.line to 0 inclusive without unsigned underflow.
    for (std::size_t line = from.line + 1; line-- > 0;) {
        const std::string_view text = doc.lineText(line);
        if (text.size() < pattern.size()) continue;
        // This is the last offset where the pattern still fits. With a 10-byte line, a 3-byte
        // pattern and from.offset 9, it is 7.
        const std::size_t last = line == from.line ? std::min(from.offset, text.size() - pattern.size())
                                                   : text.size() - pattern.size();
        const std::vector<std::size_t> starts = charStarts(text, lead);
        // Stepping back from upper_bound visits the character starts at or below last in
        // descending order.
        for (auto it = std::upper_bound(starts.begin(), starts.end(), last); it != starts.begin();) {
            const std::size_t at = *--it;
            if (skipAtStart && line == from.line && at == from.offset) continue;
            if (matchesAt(text, at, pattern, caseSensitive, lead)) return found(line, at);
        }
    }
    return std::nullopt;
}

void pushHistory(std::vector<std::string>& list, const std::string& entry) {
    // An equal entry is removed first, so pushing "a" onto {b, a, c} gives {a, b, c}.
    std::erase(list, entry);
    list.insert(list.begin(), entry);
    if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
}

}  // namespace tolvar::quillo
