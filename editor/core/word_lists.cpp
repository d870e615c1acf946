/*
 * Converts the unsplittable-word list and the highlight rules to and from their stored byte form,
 * and upper-cases single-byte letters for rules that ignore case. Writers emit a little-endian
 * 32-bit count, then each entry's fields and its length-prefixed text. Readers walk the same
 * layout with LeReader and stop at the first length or text that cannot be read, keeping the
 * entries completed so far. Reading a highlight rule also clamps its colour and upper-cases its
 * text when it is not case-sensitive, so a rule that is written and then read again comes back
 * equal.
 */
#include "editor/core/word_lists.h"

#include <algorithm>

#include "platform/little_endian.h"
#include "platform/codepage.h"

namespace tolvar::quillo {

std::string upperCaseSingleBytes(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = out[i];
        // Skips the byte after each CP932 lead byte, so a trail byte in the a-z range is left
        // alone.
        if (tolvar::isCp932LeadByte(c)) ++i;
        else if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string faceWordsToBytes(const std::vector<FaceWord>& words) {
    std::string out;
    tolvar::appendLe32(out, static_cast<std::uint32_t>(words.size()));
    for (const auto& w : words) {
        // Each word is one enabled byte, a 32-bit length and the raw text bytes.
        tolvar::appendLe8(out, w.enabled ? 1 : 0);
        tolvar::appendLe32(out, static_cast<std::uint32_t>(w.text.size()));
        out += w.text;
    }
    return out;
}

std::string hiliteRulesToBytes(const std::vector<HiliteRule>& rules) {
    std::string out;
    tolvar::appendLe32(out, static_cast<std::uint32_t>(rules.size()));
    for (const auto& r : rules) {
        tolvar::appendLe32(out, static_cast<std::uint32_t>(r.color));
        // The four flags follow the colour as single bytes, in the order the reader takes them.
        tolvar::appendLe8(out, r.word);
        tolvar::appendLe8(out, r.rightAll);
        tolvar::appendLe8(out, r.caseSensitive);
        tolvar::appendLe8(out, r.insideTag);
        tolvar::appendLe32(out, static_cast<std::uint32_t>(r.text.size()));
        out += r.text;
    }
    return out;
}

std::vector<FaceWord> faceWordsFromBytes(std::string_view bytes) {
    std::vector<FaceWord> words;
    tolvar::LeReader in(bytes);
    auto count = in.u32();
    // A count that cannot be read gives an empty list.
    for (std::uint32_t i = 0; count && i < *count; ++i) {
        auto enabled = in.u8();
        auto length = in.u32();
        // Stops at the first length or text that runs past the value, so only whole entries are
        // kept.
        if (!length) break;
        auto text = in.text(*length);
        if (!text) break;
        words.push_back({std::move(*text), *enabled != 0});
    }
    return words;
}

std::vector<HiliteRule> hiliteRulesFromBytes(std::string_view bytes) {
    std::vector<HiliteRule> rules;
    tolvar::LeReader in(bytes);
    auto count = in.u32();
    for (std::uint32_t i = 0; count && i < *count; ++i) {
        auto color = in.u32();
        auto word = in.u8(), rightAll = in.u8(), caseSensitive = in.u8(), insideTag = in.u8();
        auto length = in.u32();
        if (!length) break;
        auto text = in.text(*length);
        if (!text) break;
        HiliteRule rule;
        // Only five highlight colours exist; a stored number beyond them would
        // pick a slot that is not there.
        rule.color = static_cast<int>(std::min<std::uint32_t>(*color, 4));
        rule.word = *word;
        rule.rightAll = *rightAll;
        rule.caseSensitive = *caseSensitive;
        rule.insideTag = *insideTag;
        // Applies the same upper-casing rule that HiliteRule states, so re-reading written rules
        // yields the same text.
        rule.text = rule.caseSensitive ? std::move(*text) : upperCaseSingleBytes(*text);
        rules.push_back(std::move(rule));
    }
    return rules;
}

}  // namespace tolvar::quillo
