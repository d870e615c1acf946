#pragma once
// The unsplittable words ("XNW") and highlight rules ("XHW") in their stored
// form: a 32-bit count, then the entries, texts prefixed by a 32-bit length.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/editor_settings.h"

namespace tolvar::quillo {

inline bool operator==(const FaceWord& a, const FaceWord& b) {
    return a.text == b.text && a.enabled == b.enabled;
}

struct HiliteRule {
    std::string text;  // code page bytes; upper-cased when not case-sensitive
    int color = 0;     // 0-4: colour slots 8-12
    bool word = false;
    bool rightAll = false;
    bool caseSensitive = false;
    bool insideTag = false;

    bool operator==(const HiliteRule&) const = default;
};

// Single-byte letters to upper case; double-byte characters stay as they are.
std::string upperCaseSingleBytes(std::string_view text);

std::string faceWordsToBytes(const std::vector<FaceWord>& words);
std::string hiliteRulesToBytes(const std::vector<HiliteRule>& rules);

// Entries are read in stored order for as long as they fit in the value,
// whatever count or lengths it claims.
std::vector<FaceWord> faceWordsFromBytes(std::string_view bytes);
std::vector<HiliteRule> hiliteRulesFromBytes(std::string_view bytes);

}  // namespace tolvar::quillo
