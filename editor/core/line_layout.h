#pragma once
// Breaks logical lines into rows: the wrap margin of the three modes, English
// word wrap, kinsoku and unsplittable words; and the column arithmetic of a row.
#include <cstdint>
#include <string_view>
#include <vector>

#include "editor/core/lead_byte_table.h"
#include "editor/core/editor_settings.h"
#include "editor/core/line_record.h"

namespace tolvar::quillo {

class LineLayout {
public:
    explicit LineLayout(const EditorSettings& settings);

    // Takes the code page from the settings' font character set.
    void refreshCodePage();
    const LeadByteTable& leadBytes() const { return leadBytes_; }

    void setVisibleColumns(int columns) { visibleColumns_ = columns; }
    int visibleColumns() const { return visibleColumns_; }

    // Starts a rewrap of every line: sets the margin for the mode and returns it.
    int resetMargin();
    int wrapMargin() const { return margin_; }

    // The breaks of one line; in mode 0 widens the margin to the line instead.
    std::vector<std::uint32_t> wrap(std::string_view text);
    // The same, appended to `breaks`.
    void wrapInto(std::string_view text, std::vector<std::uint32_t>& breaks);

    int tabSpace() const;
    // Width in columns of text[from, to), tabs counted from column 0 at `from`.
    std::size_t columns(std::string_view text, std::size_t from, std::size_t to) const;
    // The byte offset in text[from, to) at `column`; a column inside a
    // double-byte character or tab goes left (rounding <= 0) or right (> 0).
    std::size_t offsetAtColumn(std::string_view text, std::size_t from, std::size_t to,
                               std::size_t column, int rounding) const;
    std::size_t charLength(std::string_view text, std::size_t at) const { return leadBytes_.charLength(text, at); }

private:
    int widthFor(std::string_view text) const;
    std::size_t fit(std::string_view text, std::size_t rowStart, int width,
                    std::vector<std::size_t>& starts) const;
    bool inSet(std::string_view set, std::string_view text, std::size_t at) const;
    bool isCharStart(std::string_view text, std::size_t rowStart, std::size_t at) const;

    const EditorSettings& settings_;
    LeadByteTable leadBytes_;
    int margin_ = 16;
    int visibleColumns_ = 80;
};

}  // namespace tolvar::quillo
