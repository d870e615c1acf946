#pragma once
// The find and replace history kept under the editor's registry key: "Find" and
// "Replace" (most recent first, each entry ended by a zero byte) and the two
// bytes of "FindFlag", the first being the case-sensitive flag.
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tolvar::quillo {

struct SearchHistory {
    std::vector<std::string> find;
    std::vector<std::string> replace;
    bool caseSensitive = false;
};

SearchHistory loadSearchHistory(const tolvar::Registry& registry, std::string_view key);
void saveSearchHistory(tolvar::Registry& registry, std::string_view key, const SearchHistory& history);

}  // namespace tolvar::quillo
