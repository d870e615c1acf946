// The view of the control: the cell grid, scrolling and painting.
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <algorithm>

#include "editor/ui/Edit.h"
#include "editor/ui/cell_text.h"

namespace tolvar::quillo {

namespace {

QColor colourOf(std::uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

int digits(std::size_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The ruler's character for visible column v.
char rulerChar(std::size_t v) {
    if (v > 0 && v % 10 == 0) return '0';
    const auto digitOf = [](std::size_t n, std::size_t unit) { return static_cast<char>('0' + (n / unit) % 10); };
    switch (v % 10) {
    case 9: return digitOf(v + 1, 10);
    case 8: return v >= 98 ? digitOf(v + 2, 100) : ' ';
    case 7: return v >= 997 ? digitOf(v + 3, 1000) : ' ';
    case 6: return v >= 9996 ? digitOf(v + 4, 10000) : ' ';
    default: return ' ';
    }
}

struct Style {
    std::uint32_t text = 0, back = 0xFFFFFF;
    bool underline = false;
    bool operator==(const Style&) const = default;
};

}  // namespace

int Edit::gutterCells() const {
    if (!props_.info.ShowLineNumber) return 1;
    const EditDocument& doc = core_.document();
    const std::size_t count = props_.info.ShowLogicalLine ? doc.lineCount() : core_.rows().viewLineCount();
    return std::max(5, digits(count) + 1);
}

int Edit::visibleRows() const { return std::max(1, (viewport()->height() - rulerHeight()) / rowPitch_); }

int Edit::visibleColumns() const { return std::max(1, (viewport()->width() - textLeft()) / cellWidth_); }

std::size_t Edit::firstRow() const { return static_cast<std::size_t>(verticalScrollBar()->value()); }

std::size_t Edit::firstColumn() const { return static_cast<std::size_t>(horizontalScrollBar()->value()); }

void Edit::updateScrollRanges() {
    const int rows = visibleRows(), columns = visibleColumns();
    const int lineCount = static_cast<int>(std::min<std::size_t>(core_.rows().viewLineCount(), INT32_MAX / 2));
    const int vMax = props_.info.verticalPageLonger ? lineCount - 1 : std::max(0, lineCount - rows);
    const int hMax = props_.info.horizontalPageLonger ? Margin() : std::max(0, static_cast<int>(Margin()) - columns + 1);
    verticalScrollBar()->setRange(0, std::max(0, vMax));
    verticalScrollBar()->setPageStep(rows);
    horizontalScrollBar()->setRange(0, std::max(0, hMax));
    horizontalScrollBar()->setPageStep(columns);
}

void Edit::ensureCaretVisible() {
    const ViewPos caret = core_.caretView();
    const auto rows = static_cast<std::size_t>(visibleRows());
    const auto columns = static_cast<std::size_t>(visibleColumns());
    if (caret.row < firstRow()) {
        verticalScrollBar()->setValue(static_cast<int>(caret.row));
    } else if (caret.row >= firstRow() + rows) {
        verticalScrollBar()->setValue(static_cast<int>(caret.row - rows + 1));
    }
    if (caret.column < firstColumn()) {
        horizontalScrollBar()->setValue(static_cast<int>(caret.column));
    } else if (caret.column + 1 >= firstColumn() + columns) {
        horizontalScrollBar()->setValue(static_cast<int>(caret.column + 2 - columns));
    }
}

void Edit::scrollContentsBy(int, int) {
    viewport()->update();
    const VH now = GetScrollPos();
    if (now != lastScroll_) {
        lastScroll_ = now;
        if (wants(need_event::kScroll)) emit OnScroll();
    }
}

void Edit::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LineLayout& layout = core_.layout();
    layout.setVisibleColumns(visibleColumns());
    const long before = Margin();
    if (settings_.wrapMode == LineWrap::Window && layout.resetMargin() != before) core_.rewrapAll();
    updateScrollRanges();
}

ViewPos Edit::viewAtPixel(QPoint point, bool clampToText) const {
    const long y = std::max(0, point.y() - rulerHeight());
    const long x = point.x() - textLeft();
    std::size_t row = static_cast<std::size_t>(y / rowPitch_) + firstRow();
    // A click on the right half of a cell goes after it.
    const long column = std::max(0L, (x + cellWidth_ / 2) / cellWidth_) + static_cast<long>(firstColumn());
    if (clampToText) row = std::min(row, core_.rows().viewLineCount() - 1);
    return {row, static_cast<std::size_t>(column)};
}

void Edit::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const EditDocument& doc = core_.document();
    const LineLayout& layout = core_.layout();
    const ColourTable& ct = props_.colours;
    const QRect area = event->rect();
    const int width = viewport()->width();
    const int left = textLeft();
    const int ruler = rulerHeight();
    const std::size_t first = firstRow();
    const std::size_t firstCol = firstColumn();
    const int tabSpace = layout.tabSpace();
    const Selection& sel = core_.selection();
    const bool caretRowShown = hasFocus() && !sel.exists;
    const std::size_t caretRow = core_.caretView().row;
    const bool marginLimited = settings_.wrapMode == LineWrap::Columns;
    const RunRules rules = runRules();
    const QRawFont raw = QRawFont::fromFont(font_);

    painter.fillRect(area, colourOf(ct.back[slot::kOutside]));
    const auto slotStyle = [&](int slotIndex) {
        return Style{ct.text[slotIndex], ct.back[slotIndex], ct.underline[slotIndex]};
    };
    const auto xOf = [&](std::size_t column) {
        return left + (static_cast<int>(column) - static_cast<int>(firstCol)) * cellWidth_;
    };

    const std::size_t firstPainted = first + static_cast<std::size_t>(std::max(0, area.top() - ruler) / rowPitch_);
    const std::size_t lastPainted = first + static_cast<std::size_t>(std::max(0, area.bottom() - ruler) / rowPitch_);
    std::vector<Cell>& cells = cells_;
    QVector<quint32> glyphs;
    QVector<QPointF> positions;

    for (std::size_t row = firstPainted; row <= lastPainted && row < core_.rows().viewLineCount(); ++row) {
        const int top = ruler + static_cast<int>(row - first) * rowPitch_;
        const auto span = core_.rows().rowSpan(row);
        const std::string_view lineText = doc.lineText(span.line);
        const LineColour lineColour = core_.lineColours().get(span.line);
        const std::string_view rowText = lineText.substr(span.start, span.end - span.start);
        const std::vector<Run> runs =
            classifyRow(rowText, isQuoteLine(lineText, rules, layout.leadBytes()), rules, layout.leadBytes());
        layCells(rowText, layout.leadBytes(), tabSpace, cells);

        // The columns of this row inside the selection.
        std::size_t selFrom = 0, selTo = 0;
        if (sel.exists) {
            if (sel.box) {
                if (row >= sel.start().row && row <= sel.end().row) {
                    selFrom = sel.firstColumn();
                    selTo = sel.lastColumn();
                }
            } else if (row >= sel.start().row && row <= sel.end().row) {
                selFrom = row == sel.start().row ? sel.start().column : 0;
                selTo = row == sel.end().row ? sel.end().column : SIZE_MAX;
            }
        }
        const Style rowBase = lineColour.enabled ? Style{lineColour.text, lineColour.back, lineColour.underline}
                              : caretRowShown && row == caretRow ? slotStyle(slot::kCaretRow)
                                                                 : slotStyle(slot::kNormal);
        const auto styleOf = [&](const Cell& cell, int runSlot) {
            if (cell.column >= selFrom && cell.column < selTo) return slotStyle(slot::kSelection);
            if (lineColour.enabled) return rowBase;
            if ((runSlot == slot::kNormal || runSlot == slot::kQuote) && caretRowShown && row == caretRow) {
                return runSlot == slot::kNormal ? rowBase : slotStyle(runSlot);
            }
            return slotStyle(runSlot);
        };

        // Segments of one style: background, then the glyphs on the grid.
        std::size_t runIndex = 0;
        for (std::size_t k = 0; k < cells.size();) {
            while (runIndex + 1 < runs.size() && runs[runIndex + 1].start <= cells[k].offset) ++runIndex;
            const Style style = styleOf(cells[k], runs[runIndex].slot);
            std::size_t end = k + 1;
            std::size_t endRun = runIndex;
            while (end < cells.size()) {
                while (endRun + 1 < runs.size() && runs[endRun + 1].start <= cells[end].offset) ++endRun;
                if (!(styleOf(cells[end], runs[endRun].slot) == style)) break;
                ++end;
            }
            const int x0 = xOf(cells[k].column);
            const int x1 = xOf(cells[end - 1].column + cells[end - 1].width);
            if (x1 > 0 && x0 < width) {
                painter.fillRect(QRect(x0, top, x1 - x0, rowPitch_), colourOf(style.back));
                glyphs.clear();
                positions.clear();
                for (std::size_t i = k; i < end; ++i) {
                    if (cells[i].unit == 0 || cells[i].unit == u' ') continue;
                    const QChar ch(cells[i].unit);
                    quint32 glyph = 0;
                    int count = 1;
                    if (raw.isValid() && raw.glyphIndexesForChars(&ch, 1, &glyph, &count) && glyph != 0) {
                        glyphs << glyph;
                        positions << QPointF(xOf(cells[i].column), top + ascent_);
                    } else {
                        painter.setPen(colourOf(style.text));
                        painter.drawText(QPoint(xOf(cells[i].column), top + ascent_), QString(ch));
                    }
                }
                if (!glyphs.isEmpty()) {
                    QGlyphRun run;
                    run.setRawFont(raw);
                    run.setGlyphIndexes(glyphs);
                    run.setPositions(positions);
                    painter.setPen(colourOf(style.text));
                    painter.drawGlyphRun(QPointF(0, 0), run);
                }
                if (style.underline) {
                    painter.setPen(colourOf(style.text));
                    painter.drawLine(x0, top + ascent_ + 1, x1 - 1, top + ascent_ + 1);
                }
            }
            k = end;
            runIndex = endRun;
        }

        // The rest of the row, up to the margin in mode 1.
        const std::size_t endColumn = cells.empty() ? 0 : cells.back().column + cells.back().width;
        const int restLeft = std::max(left, xOf(endColumn));
        const int restRight = marginLimited ? std::min(width, xOf(static_cast<std::size_t>(Margin()))) : width;
        if (restRight > restLeft) {
            painter.fillRect(QRect(restLeft, top, restRight - restLeft, rowPitch_), colourOf(rowBase.back));
        }
        // A selection that runs on past the row's end covers its line end.
        if (sel.exists && endColumn >= selFrom && endColumn < selTo && !sel.box) {
            painter.fillRect(QRect(xOf(endColumn), top, cellWidth_, rowPitch_), colourOf(ct.back[slot::kSelection]));
        }

        // Marks in slot 13.
        painter.setPen(colourOf(ct.text[slot::kMarks]));
        const int unitX = std::max(1, cellWidth_ / 2), unitY = std::max(1, textHeight_ / 4);
        for (const Cell& cell : cells) {
            const int x = xOf(cell.column);
            if (cell.unit == 0 && props_.info.ShowTab) {
                const int y = top + 2 * unitY;
                painter.drawLine(x + 1, y - unitY / 2, x + unitX, y);
                painter.drawLine(x + unitX, y, x + 1, y + unitY / 2);
            } else if (cell.bytes == 2 && cell.unit == u'　' && props_.info.ShowDbSpace) {
                painter.drawRect(x + 1, top + 1, 4 * unitX - 3, 4 * unitY - 3);
            }
        }
        const bool lastRowOfLine = span.lastOfLine;
        const int markX = xOf(endColumn);
        if (lastRowOfLine && span.line + 1 < doc.lineCount() && props_.info.ShowCR) {
            const int midX = markX + unitX, bottom = top + 3 * unitY;
            const LineEnd end = doc.lineEnd(span.line);
            if (!props_.info.CrLfSeparateMark || end == LineEnd::CrLf) {
                painter.drawLine(midX, top + unitY, midX, bottom);  // a down arrow with a hook back
                painter.drawLine(midX - unitX / 2, bottom - unitY / 2, midX, bottom);
                painter.drawLine(midX + unitX / 2, bottom - unitY / 2, midX, bottom);
            }
            if (props_.info.CrLfSeparateMark && end == LineEnd::Cr) {
                painter.drawLine(markX + 2 * unitX, top + 2 * unitY, markX, top + 2 * unitY);  // a left arrow
                painter.drawLine(markX, top + 2 * unitY, markX + unitX / 2, top + 2 * unitY - unitY / 2);
            }
            if (props_.info.CrLfSeparateMark && end == LineEnd::Lf) {
                painter.drawLine(midX, top + unitY, midX, bottom);  // a plain down arrow
                painter.drawLine(midX - unitX / 2, bottom - unitY / 2, midX, bottom);
            }
        }
        if (lastRowOfLine && span.line + 1 == doc.lineCount() && props_.info.ShowEOF) {
            painter.drawText(QPoint(markX, top + ascent_), QStringLiteral("[EOF]"));
        }
    }

    if (props_.info.ShowLineNumber) {
        const int gutter = left;
        painter.fillRect(QRect(0, ruler, gutter, viewport()->height() - ruler), colourOf(ct.back[slot::kOutside]));
        painter.setPen(colourOf(ct.text[slot::kOutside]));
        const int field = gutterCells() - 1;
        for (std::size_t row = first; row <= lastPainted && row < core_.rows().viewLineCount(); ++row) {
            std::size_t number = row + 1;
            if (props_.info.ShowLogicalLine) {
                const auto span = core_.rows().rowSpan(row);
                if (span.start != 0) continue;  // continuation rows show no number
                number = span.line + 1;
            }
            const QString text = QStringLiteral("%1 ").arg(number, field);
            painter.drawText(QPoint(0, ruler + static_cast<int>(row - first) * rowPitch_ + ascent_), text);
        }
        painter.drawLine(gutter - cellWidth_ / 2, ruler, gutter - cellWidth_ / 2, viewport()->height());
    }

    if (ruler > 0) {
        painter.fillRect(QRect(0, 0, width, ruler), colourOf(ct.back[slot::kOutside]));
        painter.setPen(colourOf(ct.text[slot::kOutside]));
        QFont small = font_;
        small.setPixelSize(9);
        painter.setFont(small);
        const int columns = visibleColumns() + 1;
        for (int v = 0; v < columns; ++v) {
            const std::size_t column = firstCol + static_cast<std::size_t>(v);
            const int x = left + v * cellWidth_;
            const char c = rulerChar(column);
            if (c != ' ') painter.drawText(QPoint(x, 9), QString(QChar(c)));
            painter.drawLine(x, column % 5 == 0 ? 7 : 9, x, 10);
        }
        painter.drawLine(left, 10, width, 10);
        const int caretX = xOf(core_.caretView().column);
        painter.fillRect(QRect(caretX, 3, std::max(2, cellWidth_ / 2), 8), colourOf(ct.text[slot::kMarks]));
        painter.setFont(font_);
    }

    // The caret, and the input method's composition at it.
    const ViewPos caret = core_.caretView();
    if (caret.row >= first && caret.row < first + static_cast<std::size_t>(visibleRows()) + 1 &&
        (hasFocus() || !preedit_.isEmpty())) {
        const int x = xOf(caret.column);
        const int y = ruler + static_cast<int>(caret.row - first) * rowPitch_;
        if (!preedit_.isEmpty()) {
            const QFontMetrics metrics(font_);
            const int w = metrics.horizontalAdvance(preedit_);
            painter.fillRect(QRect(x, y, w, rowPitch_), colourOf(ct.back[slot::kNormal]));
            painter.setPen(colourOf(ct.text[slot::kNormal]));
            painter.drawText(QPoint(x, y + ascent_), preedit_);
            painter.drawLine(x, y + ascent_ + 2, x + w, y + ascent_ + 2);
        } else if (x >= left) {
            painter.fillRect(QRect(x, y, settings_.overwrite ? cellWidth_ : 2, textHeight_),
                             settings_.overwrite ? QColor(0, 0, 0, 110) : QColor(Qt::black));
        }
    }
}

}  // namespace tolvar::quillo
