#pragma once
// The selection: anchor and extent as view positions, with the flags that say
// how it grows.
#include <algorithm>

#include "editor/core/line_record.h"

namespace tolvar::quillo {

struct Selection {
    ViewPos anchor, extent;
    bool exists = false;
    bool box = false;
    bool line = false;     // whole rows, from lineRow
    bool mode = false;     // F8: movement extends the selection
    bool word = false;     // double-click: dragging extends by words
    std::size_t lineRow = 0;

    ViewPos start() const { return std::min(anchor, extent); }
    ViewPos end() const { return std::max(anchor, extent); }
    std::size_t firstColumn() const { return std::min(anchor.column, extent.column); }
    std::size_t lastColumn() const { return std::max(anchor.column, extent.column); }
    bool isBox() const { return exists && box; }
    bool isCharacter() const { return exists && !box; }
    bool boxEmpty() const { return box && anchor.column == extent.column; }
    // Something to copy: a box must not be empty.
    bool hasContent() const { return exists && (box ? !boxEmpty() : anchor != extent); }
};

}  // namespace tolvar::quillo
