/*
 * Maps the core's rows onto a QAbstractScrollArea. applyFont derives the cell grid's metrics from
 * the settings' font, and geometry, hit testing and scrolling all reckon in those metrics and the
 * gutter's width. The scroll bars' values are the scroll position, since firstRow and firstColumn
 * read them directly. Until applyFont runs, the metrics keep their defaults.
 */
#include "editor/ui/edit_view.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QScrollBar>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tolvar::quillo {

namespace {

// Counts decimal digits, with 0 counting as one: 12345 gives 5.
int digits(std::size_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

}  // namespace

EditView::EditView(QAbstractScrollArea& area, const EditorCore& core, const CCustomizeInfo& info)
    : area_(area), core_(core), info_(info) {}

void EditView::applyFont() {
    const LogFont& font = info_.font;
    font_ = QFont(QString::fromStdString(font.faceName));
    font_.setStyleHint(QFont::Monospace);
    font_.setFixedPitch(true);
    // The sign of the stored height is dropped; the size is at least 1 pixel.
    font_.setPixelSize(std::max(1, std::abs(font.height)));
    font_.setWeight(QFont::Normal);
    const QFontMetrics metrics(font_);
    cellWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    textHeight_ = std::max(1, metrics.height() + metrics.leading());
    // LineSpace adds tenths of the text height: text 16 with LineSpace 5 gives 16+8 = 24.
    rowPitch_ = textHeight_ + textHeight_ * info_.LineSpace / 10;
    ascent_ = metrics.ascent();
    area_.viewport()->setFont(font_);
}

int EditView::gutterCells() const {
    if (!info_.ShowLineNumber) return 1;
    const std::size_t count = info_.ShowLogicalLine ? core_.document().lineCount() : core_.rows().viewLineCount();
    // Room for the largest number plus a space, never under 5 cells: 1234 lines give 5 and 123456
    // give 7.
    return std::max(5, digits(count) + 1);
}

// Only whole rows count, and never fewer than one.
int EditView::visibleRows() const { return std::max(1, (area_.viewport()->height() - rulerHeight()) / rowPitch_); }

int EditView::visibleColumns() const { return std::max(1, (area_.viewport()->width() - textLeft()) / cellWidth_); }

std::size_t EditView::firstRow() const { return static_cast<std::size_t>(area_.verticalScrollBar()->value()); }

std::size_t EditView::firstColumn() const { return static_cast<std::size_t>(area_.horizontalScrollBar()->value()); }

int EditView::width() const { return area_.viewport()->width(); }

int EditView::height() const { return area_.viewport()->height(); }

ViewPos EditView::viewAtPixel(QPoint point, bool clampToText) const {
    // A click on the ruler counts as the first row.
    const long y = std::max(0, point.y() - rulerHeight());
    const long x = point.x() - textLeft();
    std::size_t row = static_cast<std::size_t>(y / rowPitch_) + firstRow();
    // A click on the right half of a cell goes after it.
    const long column = std::max(0L, (x + cellWidth_ / 2) / cellWidth_) + static_cast<long>(firstColumn());
    // Clicks below the text go to the last row.
    if (clampToText) row = std::min(row, core_.rows().viewLineCount() - 1);
    return {row, static_cast<std::size_t>(column)};
}

void EditView::applyScrollBarPolicies() {
    area_.setHorizontalScrollBarPolicy(!info_.horizontalBar       ? Qt::ScrollBarAlwaysOff
                                       : info_.horizontalBarKept ? Qt::ScrollBarAlwaysOn
                                                                 : Qt::ScrollBarAsNeeded);
    area_.setVerticalScrollBarPolicy(!info_.verticalBar       ? Qt::ScrollBarAlwaysOff
                                     : info_.verticalBarKept ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAsNeeded);
}

void EditView::updateScrollRanges() {
    const int rows = visibleRows(), columns = visibleColumns();
    const long margin = core_.layout().wrapMargin();
    // The line count is capped so that the int arithmetic cannot overflow.
    const int lineCount = static_cast<int>(std::min<std::size_t>(core_.rows().viewLineCount(), INT32_MAX / 2));
    // verticalPageLonger lets the last line scroll up to the top; otherwise the last page fills
    // the view, so 100 lines in 20 rows give a maximum of 80.
    const int vMax = info_.verticalPageLonger ? lineCount - 1 : std::max(0, lineCount - rows);
    // Likewise for columns: margin 80 in 60 columns gives a maximum of 21.
    const int hMax = info_.horizontalPageLonger ? margin : std::max(0, static_cast<int>(margin) - columns + 1);
    area_.verticalScrollBar()->setRange(0, std::max(0, vMax));
    area_.verticalScrollBar()->setPageStep(rows);
    area_.horizontalScrollBar()->setRange(0, std::max(0, hMax));
    area_.horizontalScrollBar()->setPageStep(columns);
}

void EditView::ensureCaretVisible() {
    const ViewPos caret = core_.caretView();
    const auto rows = static_cast<std::size_t>(visibleRows());
    const auto columns = static_cast<std::size_t>(visibleColumns());
    if (caret.row < firstRow()) {
        area_.verticalScrollBar()->setValue(static_cast<int>(caret.row));
    } else if (caret.row >= firstRow() + rows) {
        area_.verticalScrollBar()->setValue(static_cast<int>(caret.row - rows + 1));
    }
    if (caret.column < firstColumn()) {
        area_.horizontalScrollBar()->setValue(static_cast<int>(caret.column));
    } else if (caret.column + 1 >= firstColumn() + columns) {
        area_.horizontalScrollBar()->setValue(static_cast<int>(caret.column + 2 - columns));
    }
}

void EditView::scrollRows(long delta) {
    QScrollBar* bar = area_.verticalScrollBar();
    // Clamped to the bar's range, so a large delta stops at the ends.
    bar->setValue(static_cast<int>(std::clamp<long>(bar->value() + delta, bar->minimum(), bar->maximum())));
}

void EditView::scrollTo(long row, long column) {
    const long rows = static_cast<long>(core_.rows().viewLineCount());
    const long margin = core_.layout().wrapMargin();
    const long columns = std::max(0L, margin - visibleColumns() + 1);
    area_.verticalScrollBar()->setValue(static_cast<int>(std::min(row, rows)));
    area_.horizontalScrollBar()->setValue(static_cast<int>(std::min(column, columns)));
}

}  // namespace tolvar::quillo
