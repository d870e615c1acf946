#pragma once
// Plain-string search over the document's lines.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/edit_document.h"

namespace tolvar::quillo {

struct Match {
    LogicalPos start, end;
};

// Byte comparison, or with single-byte letters folded and double-byte characters
// compared whole.
bool textEquals(std::string_view a, std::string_view b, bool caseSensitive, const LeadByteTable& lead);

// Searches down or up from `from`; a match exactly at `from` is skipped when
// `skipAtStart`. Candidates on trail bytes are skipped; no wrap-around.
std::optional<Match> findText(const EditDocument& doc, std::string_view pattern, bool caseSensitive, bool down,
                              LogicalPos from, bool skipAtStart);

// Puts an entry at the top of a history list: no duplicates, at most 32 entries.
constexpr std::size_t kHistoryLimit = 32;
void pushHistory(std::vector<std::string>& list, const std::string& entry);

}  // namespace tolvar::quillo
