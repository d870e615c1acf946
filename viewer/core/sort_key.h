#pragma once
// The grid's first sort key. The viewer never reorders its records; the key
// only tells the grid which column to mark and in which direction.

namespace tolvar::kelvo {

struct SortKey {
    int column = -1;  // none yet
    bool flag = false;

    // A click on a column header: the key column inverts its flag, any other
    // column becomes the key with the flag set.
    SortKey clicked(int clickedColumn) const {
        return clickedColumn == column ? SortKey{column, !flag} : SortKey{clickedColumn, true};
    }
};

}  // namespace tolvar::kelvo
