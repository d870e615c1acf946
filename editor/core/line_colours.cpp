/*
 * Keeps each line's colour in a vector sorted by line number, holding only lines whose colour is
 * not the default. It registers itself with the document on construction and unregisters on
 * destruction, so the document must outlive it. Line insertions and removals shift the stored line
 * numbers so that colours stay with their text.
 */
#include "editor/core/line_colours.h"

#include <algorithm>

namespace tolvar::quillo {

namespace {
// Orders entries by line for lower_bound, which finds the first entry at or after a line.
bool lineBefore(const std::pair<std::size_t, LineColour>& entry, std::size_t line) { return entry.first < line; }
}  // namespace

LineColours::LineColours(EditDocument& doc) : doc_(doc) { doc_.addListener(*this); }

LineColours::~LineColours() { doc_.removeListener(*this); }

LineColour LineColours::get(std::size_t line) const {
    const auto it = std::lower_bound(colours_.begin(), colours_.end(), line, lineBefore);
    return it != colours_.end() && it->first == line ? it->second : LineColour{};
}

void LineColours::set(std::size_t line, const LineColour& colour) {
    const auto it = std::lower_bound(colours_.begin(), colours_.end(), line, lineBefore);
    const bool found = it != colours_.end() && it->first == line;
    // Setting the default colour removes the entry, keeping the vector sparse.
    if (colour == LineColour{}) {
        if (found) colours_.erase(it);
    } else if (found) {
        it->second = colour;
    } else {
        colours_.insert(it, {line, colour});
    }
}

void LineColours::linesInserted(std::size_t at, std::size_t count) {
    // Entries at or after `at` move down. For example, entries at 3 and 7 with 2 lines inserted at
    // 5 become 3 and 9.
    for (auto it = std::lower_bound(colours_.begin(), colours_.end(), at, lineBefore); it != colours_.end(); ++it) {
        it->first += count;
    }
}

void LineColours::linesRemoved(std::size_t at, std::size_t count) {
    const auto from = std::lower_bound(colours_.begin(), colours_.end(), at, lineBefore);
    const auto to = std::lower_bound(from, colours_.end(), at + count, lineBefore);
    // Entries inside the removed range are erased, and later ones move up. For example, entries at
    // 2, 5 and 9 with 3 lines removed at 4 become 2 and 6.
    for (auto it = colours_.erase(from, to); it != colours_.end(); ++it) it->first -= count;
}

}  // namespace tolvar::quillo
