#pragma once
// A row's bytes laid on the cell grid: each character's byte offset, first
// column, width in cells and its UTF-16 form for drawing.
#include <cstddef>
#include <string_view>
#include <vector>

#include "editor/core/lead_byte_table.h"

namespace tolvar::quillo {

struct Cell {
    std::size_t offset = 0;  // byte in the row
    std::size_t column = 0;
    unsigned char width = 1;  // cells: 1, 2, or a tab's reach
    unsigned char bytes = 1;
    char16_t unit = u' ';  // what to draw; 0 for nothing (tab)
};

// Tabs reach the next multiple of tabSpace, counted from the row's start.
void layCells(std::string_view row, const LeadByteTable& lead, int tabSpace, std::vector<Cell>& cells);

// The UTF-16 unit of one Shift-JIS character (U+30FB for a pair without one).
char16_t unitOfPair(unsigned char lead, unsigned char trail);

}  // namespace tolvar::quillo
