#pragma once
// The control's scrolling view: the font's cell grid, the gutter and the
// ruler beside it, and the scroll bars over the core's rows.
#include <QFont>
#include <QPoint>
#include <cstddef>

#include "editor/core/editor_core.h"
#include "editor/core/registry_properties.h"

class QAbstractScrollArea;

namespace tolvar::quillo {

class EditView {
public:
    EditView(QAbstractScrollArea& area, const EditorCore& core, const CCustomizeInfo& info);

    // Takes the settings' font and line spacing; the viewport takes the font too.
    void applyFont();
    const QFont& font() const { return font_; }
    int cellWidth() const { return cellWidth_; }
    int textHeight() const { return textHeight_; }
    int rowPitch() const { return rowPitch_; }
    int ascent() const { return ascent_; }

    // Geometry in the viewport.
    int gutterCells() const;
    int textLeft() const { return gutterCells() * cellWidth_; }
    int rulerHeight() const { return info_.ShowRuler ? 12 : 0; }
    int visibleRows() const;
    int visibleColumns() const;
    std::size_t firstRow() const;
    std::size_t firstColumn() const;
    int width() const;  // of the viewport
    int height() const;
    ViewPos viewAtPixel(QPoint point, bool clampToText = true) const;

    // Scrolling.
    void applyScrollBarPolicies();  // as the ScrollBars bits say
    void updateScrollRanges();
    void ensureCaretVisible();
    void scrollRows(long delta);
    void scrollTo(long row, long column);

private:
    QAbstractScrollArea& area_;
    const EditorCore& core_;
    const CCustomizeInfo& info_;
    QFont font_;
    int cellWidth_ = 8;
    int textHeight_ = 16;
    int rowPitch_ = 16;
    int ascent_ = 12;
};

}  // namespace tolvar::quillo
