/*
 * Reads and writes the find and replace histories and the case-sensitivity flag under a registry
 * key. Each list is stored as its entries joined, every one followed by a zero byte. Loading
 * splits them apart and caps each list at kHistoryLimit entries. A missing value leaves its list
 * empty or the flag false.
 */
#include "editor/core/search_history.h"

#include "editor/core/text_search.h"

namespace tolvar::quillo {

namespace {

std::vector<std::string> decodeList(const std::string& bytes) {
    std::vector<std::string> list;
    std::size_t start = 0;
    // Entries past kHistoryLimit are dropped.
    while (start < bytes.size() && list.size() < kHistoryLimit) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        // Empty entries are skipped, so "ab\0\0cd" gives {"ab", "cd"}. A final entry with no zero
        // byte is still taken.
        if (end > start) list.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

std::string encodeList(const std::vector<std::string>& list) {
    std::string bytes;
    for (const std::string& entry : list) {
        // An empty list encodes to an empty value, and an empty entry becomes a lone zero that
        // loading drops.
        bytes += entry;
        bytes += '\0';
    }
    return bytes;
}

}  // namespace

SearchHistory loadSearchHistory(const tolvar::Registry& registry, std::string_view key) {
    SearchHistory history;
    if (auto bytes = registry.getBinary(key, "Find")) history.find = decodeList(*bytes);
    if (auto bytes = registry.getBinary(key, "Replace")) history.replace = decodeList(*bytes);
    // Only the first byte is read. A missing or empty value leaves the flag false.
    if (auto flags = registry.getBinary(key, "FindFlag"); flags && !flags->empty()) {
        history.caseSensitive = (*flags)[0] != 0;
    }
    return history;
}

void saveSearchHistory(tolvar::Registry& registry, std::string_view key, const SearchHistory& history) {
    registry.setBinary(key, "Find", encodeList(history.find));
    registry.setBinary(key, "Replace", encodeList(history.replace));
    // Two bytes are written: the flag, then a zero.
    registry.setBinary(key, "FindFlag", std::string{history.caseSensitive ? '\1' : '\0', '\0'});
}

}  // namespace tolvar::quillo
