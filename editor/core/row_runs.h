#pragma once
// The coloured runs of one row: quote lines, tags, highlight rules, found
// strings, URLs and mail addresses, each a start offset and a colour slot.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/lead_byte_table.h"
#include "editor/core/word_lists.h"

namespace tolvar::quillo {

namespace slot {
inline constexpr int kNormal = 0, kSelection = 1, kCaretRow = 2, kQuote = 3, kFound = 4, kUrl = 5, kMail = 6,
                     kTag = 7, kHilite = 8, kMarks = 13, kOutside = 14;
}

struct Run {
    std::size_t start = 0;  // byte offset in the row
    int slot = 0;
};

struct RunRules {
    bool hilite = true;
    const std::vector<HiliteRule>* rules = nullptr;
    int hiliteTag = -1;
    char tagLeft = 0, tagRight = 0;
    bool linkUrl = true, linkMail = true;
    std::string prefix = ">";
    std::string prefixList = ">|";
    std::string found;  // the search string while found strings are highlighted
    bool foundCase = false;
};

// True when the logical line is a quote line (starts with a PrefixList
// character or with Prefix).
bool isQuoteLine(std::string_view line, const RunRules& rules, const LeadByteTable& lead);

// The runs of a row; `quote` tells whether its logical line is a quote line.
// Runs are in order, the first at 0; adjacent runs have different slots.
std::vector<Run> classifyRow(std::string_view row, bool quote, const RunRules& rules, const LeadByteTable& lead);

// The slot of the byte at `at` in the runs.
int slotAt(const std::vector<Run>& runs, std::size_t at);
// The run [first, second) around `at` whose slot is that of `at`.
std::pair<std::size_t, std::size_t> runAround(const std::vector<Run>& runs, std::size_t rowLength, std::size_t at);

}  // namespace tolvar::quillo
