/*
 * Paints one exposed area of the edit view. paint copies the view's geometry and the caller's
 * State into a Frame, fills the area with the outside colour, then paints every row the area
 * touches, then the gutter, the ruler and the caret, so these later layers cover row text scrolled
 * under them. For each row, classifyRow splits the text into colour runs and layCells lays it into
 * cells_, a buffer that paintSegments, paintGlyphs and paintMarks then share. RowLook settles the
 * row's line colour, caret-row style and selected columns. Glyphs are drawn as QRawFont glyph runs
 * on the cell grid, and drawText is used for characters the font lacks.
 */
#include "editor/ui/edit_painter.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cstdint>

namespace tolvar::quillo {

namespace {

// The low byte is red, the next green and the third blue, so 0x0000FF gives pure red and 0xFF0000
// pure blue; the top byte is ignored.
QColor colourOf(std::uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

// The ruler's character for visible column v.
char rulerChar(std::size_t v) {
    // A tens column shows its last digit '0', and the columns just left of it show the leading
    // digits of the coming number: for 100, column 98 gives digitOf(100,100)=1, 99 gives
    // digitOf(100,10)=0 and 100 gives '0'. The v >= 98 style thresholds stop a leading zero, such
    // as column 88 printing 0 for 90. Column 0 shows nothing.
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

}  // namespace

// One paint: the painter, what the control told, and the view's geometry as
// it stands, which every step shares.
struct EditPainter::Frame {
    QPainter& painter;
    const State& state;
    QRawFont raw;
    int width = 0, height = 0;
    int left = 0;   // where the text begins, right of the gutter
    int ruler = 0;  // its height
    // Grid metrics copied from the view once per paint, so every step measures with the same
    // values.
    int cellWidth = 1, rowPitch = 1, textHeight = 1, ascent = 0;
    std::size_t firstRow = 0, firstColumn = 0;
    std::size_t lastRow = 0;  // the last row the painted area touches
    bool caretRowShown = false;
    std::size_t caretRow = 0;

    // The int casts keep the difference signed, so a column scrolled off to the left gives an x
    // left of the text: with left 40, cellWidth 8 and firstColumn 5, column 3 gives 24.
    int xOf(std::size_t column) const {
        return left + (static_cast<int>(column) - static_cast<int>(firstColumn)) * cellWidth;
    }
    // Callers pass only rows at or after firstRow; an earlier row would wrap around in the
    // unsigned subtraction.
    int yOf(std::size_t row) const { return ruler + static_cast<int>(row - firstRow) * rowPitch; }
};

struct EditPainter::Style {
    // Compared whole by paintSegments, so neighbouring cells merge into one fill only when text
    // colour, background and underline all match.
    std::uint32_t text = 0, back = 0xFFFFFF;
    bool underline = false;
    bool operator==(const Style&) const = default;
};

// How a row is coloured: its base style, and the columns [selFrom, selTo) of the selection.
struct EditPainter::RowLook {
    Style base;
    bool lineColoured = false;
    bool onCaretRow = false;
    std::size_t selFrom = 0, selTo = 0;
    // Half-open. With no selection both ends stay 0 and nothing is selected; a selTo of SIZE_MAX
    // selects to the row's end and past it.
    bool selected(std::size_t column) const { return column >= selFrom && column < selTo; }
};

// Only references are kept, so the view, the core and the properties must outlive the painter.
EditPainter::EditPainter(const EditView& view, const EditorCore& core, const EditorProperties& props)
    : view_(view), core_(core), props_(props) {}

void EditPainter::paint(QPainter& painter, const QRect& area, const State& state) {
    // The raw font is made once per paint and reused for every glyph run.
    Frame frame{painter, state, QRawFont::fromFont(view_.font())};
    frame.width = view_.width();
    frame.height = view_.height();
    frame.left = view_.textLeft();
    frame.ruler = view_.rulerHeight();
    frame.cellWidth = view_.cellWidth();
    frame.rowPitch = view_.rowPitch();
    frame.textHeight = view_.textHeight();
    frame.ascent = view_.ascent();
    frame.firstRow = view_.firstRow();
    frame.firstColumn = view_.firstColumn();
    // Counts whole row pitches below the ruler down to the area's bottom: with ruler 12, pitch 16
    // and bottom 99, (99-12)/16 = 5, so the last row is firstRow+5. The max keeps an area lying
    // inside the ruler at offset 0.
    frame.lastRow = frame.firstRow + static_cast<std::size_t>(std::max(0, area.bottom() - frame.ruler) / frame.rowPitch);
    // The caret row gets its own colour only while focused and with no selection.
    frame.caretRowShown = state.focused && !core_.selection().exists;
    frame.caretRow = core_.caretView().row;

    // Fills first, so the space below the last row keeps the outside colour.
    painter.fillRect(area, colourOf(props_.colours.back[slot::kOutside]));
    const std::size_t firstPainted =
        frame.firstRow + static_cast<std::size_t>(std::max(0, area.top() - frame.ruler) / frame.rowPitch);
    // Also stops at the row count, so rows past the document are left as the fill.
    for (std::size_t row = firstPainted; row <= frame.lastRow && row < core_.rows().viewLineCount(); ++row) {
        paintRow(frame, row);
    }
    // The gutter, then the ruler, then the caret go on last, in that order, over the rows.
    if (props_.info.ShowLineNumber) paintGutter(frame);
    if (frame.ruler > 0) paintRuler(frame);
    paintCaret(frame);
}

void EditPainter::paintRow(Frame& frame, std::size_t row) {
    const EditDocument& doc = core_.document();
    const LineLayout& layout = core_.layout();
    const ColourTable& ct = props_.colours;
    const Selection& sel = core_.selection();
    const int top = frame.yOf(row);
    const auto span = core_.rows().rowSpan(row);
    const std::string_view lineText = doc.lineText(span.line);
    const LineColour lineColour = core_.lineColours().get(span.line);
    const std::string_view rowText = lineText.substr(span.start, span.end - span.start);
    const RunRules& rules = frame.state.rules;
    // Whether the line is a quote is judged from the whole line, so a wrapped continuation row
    // keeps the colour of its line.
    const std::vector<Run> runs =
        classifyRow(rowText, isQuoteLine(lineText, rules, layout.leadBytes()), rules, layout.leadBytes());
    // cells_ is refilled for this row; paintSegments, paintGlyphs and paintMarks read it before
    // the next row overwrites it.
    layCells(rowText, layout.leadBytes(), layout.tabSpace(), cells_);

    RowLook look;
    look.lineColoured = lineColour.enabled;
    look.onCaretRow = frame.caretRowShown && row == frame.caretRow;
    const int baseSlot = look.onCaretRow ? slot::kCaretRow : slot::kNormal;
    // An enabled line colour takes the place of the slot colours, including the caret-row slot.
    look.base = lineColour.enabled ? Style{lineColour.text, lineColour.back, lineColour.underline}
                                   : Style{ct.text[baseSlot], ct.back[baseSlot], ct.underline[baseSlot]};
    if (sel.exists && row >= sel.start().row && row <= sel.end().row) {
        // A box selection spans the same columns on every row. A stream selection starts at its
        // start column on its first row and at 0 after that, and it ends at its end column on its
        // last row and at SIZE_MAX before that: rows 2 to 4, from column 5 to column 3, give
        // [5,MAX), [0,MAX) and [0,3).
        look.selFrom = sel.box ? sel.firstColumn() : row == sel.start().row ? sel.start().column : 0;
        look.selTo = sel.box ? sel.lastColumn() : row == sel.end().row ? sel.end().column : SIZE_MAX;
    }
    paintSegments(frame, top, runs, look);

    // The rest of the row, up to the margin when wrapping at a column count.
    const std::size_t endColumn = cells_.empty() ? 0 : cells_.back().column + cells_.back().width;
    // Never left of the text, so an end scrolled away does not paint over the gutter.
    const int restLeft = std::max(frame.left, frame.xOf(endColumn));
    // When wrapping at a column count, the fill stops at the margin and the outside colour stays
    // beyond it.
    const int restRight = core_.settings().wrapMode == LineWrap::Columns
                              ? std::min(frame.width, frame.xOf(static_cast<std::size_t>(layout.wrapMargin())))
                              : frame.width;
    if (restRight > restLeft) {
        frame.painter.fillRect(QRect(restLeft, top, restRight - restLeft, frame.rowPitch), colourOf(look.base.back));
    }
    // A selection that runs on past the row's end covers its line end.
    if (sel.exists && look.selected(endColumn) && !sel.box) {
        frame.painter.fillRect(QRect(frame.xOf(endColumn), top, frame.cellWidth, frame.rowPitch),
                               colourOf(ct.back[slot::kSelection]));
    }
    paintMarks(frame, top);
    // paintLineEnd sets no pen of its own and draws with the one paintMarks leaves, so it must
    // come after.
    paintLineEnd(frame, span, top, endColumn);
}

// Cells of one style at a time: the background, then the glyphs on the grid.
void EditPainter::paintSegments(Frame& frame, int top, const std::vector<Run>& runs, const RowLook& look) {
    const ColourTable& ct = props_.colours;
    const auto slotStyle = [&](int slotIndex) {
        return Style{ct.text[slotIndex], ct.back[slotIndex], ct.underline[slotIndex]};
    };
    // Selection comes first, then the line colour. On the caret row a normal run takes the
    // caret-row style, while a quote run, like every other run, keeps its own slot.
    const auto styleOf = [&](const Cell& cell, int runSlot) {
        if (look.selected(cell.column)) return slotStyle(slot::kSelection);
        if (look.lineColoured) return look.base;
        if ((runSlot == slot::kNormal || runSlot == slot::kQuote) && look.onCaretRow) {
            return runSlot == slot::kNormal ? look.base : slotStyle(runSlot);
        }
        return slotStyle(runSlot);
    };
    const std::vector<Cell>& cells = cells_;
    std::size_t runIndex = 0;
    for (std::size_t k = 0; k < cells.size();) {
        while (runIndex + 1 < runs.size() && runs[runIndex + 1].start <= cells[k].offset) ++runIndex;
        const Style style = styleOf(cells[k], runs[runIndex].slot);
        // Grows the segment while the next cell's style is equal, so each fill and glyph run
        // covers as many cells as possible.
        std::size_t end = k + 1;
        std::size_t endRun = runIndex;
        while (end < cells.size()) {
            while (endRun + 1 < runs.size() && runs[endRun + 1].start <= cells[end].offset) ++endRun;
            if (!(styleOf(cells[end], runs[endRun].slot) == style)) break;
            ++end;
        }
        const int x0 = frame.xOf(cells[k].column);
        const int x1 = frame.xOf(cells[end - 1].column + cells[end - 1].width);
        // Skips segments wholly off the left edge or right of the view; segments under the gutter
        // are still drawn and later covered.
        if (x1 > 0 && x0 < frame.width) {
            frame.painter.fillRect(QRect(x0, top, x1 - x0, frame.rowPitch), colourOf(style.back));
            paintGlyphs(frame, k, end, top, style);
            if (style.underline) {
                frame.painter.setPen(colourOf(style.text));
                // One pixel under the baseline, across the whole segment.
                frame.painter.drawLine(x0, top + frame.ascent + 1, x1 - 1, top + frame.ascent + 1);
            }
        }
        k = end;
        // The next segment starts where this scan stopped, with the run it found.
        runIndex = endRun;
    }
}

// The cells [from, to) as one run of glyphs; a character the font lacks is
// drawn as text, for Qt to find a font that has it.
void EditPainter::paintGlyphs(Frame& frame, std::size_t from, std::size_t to, int top, const Style& style) {
    glyphs_.clear();
    positions_.clear();
    const int baseline = top + frame.ascent;
    for (std::size_t i = from; i < to; ++i) {
        const Cell& cell = cells_[i];
        // Unit-0 cells, which paintMarks draws as tabs, and spaces have nothing to draw; their
        // background is already filled.
        if (cell.unit == 0 || cell.unit == u' ') continue;
        const QChar ch(cell.unit);
        quint32 glyph = 0;
        int count = 1;
        // Glyph index 0 means the raw font has no glyph for the character.
        if (frame.raw.isValid() && frame.raw.glyphIndexesForChars(&ch, 1, &glyph, &count) && glyph != 0) {
            glyphs_ << glyph;
            // Each glyph is placed at its cell's left edge, so the grid holds whatever advance the
            // font gives a wide character.
            positions_ << QPointF(frame.xOf(cell.column), baseline);
        } else {
            frame.painter.setPen(colourOf(style.text));
            frame.painter.drawText(QPoint(frame.xOf(cell.column), baseline), QString(ch));
        }
    }
    if (glyphs_.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(frame.raw);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    frame.painter.setPen(colourOf(style.text));
    // The positions are absolute, so the run is drawn from the origin.
    frame.painter.drawGlyphRun(QPointF(0, 0), run);
}

// Tabs and double-byte spaces; the pen stays the marks' for the line end.
void EditPainter::paintMarks(Frame& frame, int top) {
    QPainter& painter = frame.painter;
    painter.setPen(colourOf(props_.colours.text[slot::kMarks]));
    // Half a cell and a quarter of the text height, never below 1, keep the marks to scale with
    // the font.
    const int unitX = std::max(1, frame.cellWidth / 2), unitY = std::max(1, frame.textHeight / 4);
    for (const Cell& cell : cells_) {
        const int x = frame.xOf(cell.column);
        if (cell.unit == 0 && props_.info.ShowTab) {
            // A small chevron at mid height.
            const int y = top + 2 * unitY;
            painter.drawLine(x + 1, y - unitY / 2, x + unitX, y);
            painter.drawLine(x + unitX, y, x + 1, y + unitY / 2);
        } else if (cell.bytes == 2 && cell.unit == u'　' && props_.info.ShowDbSpace) {
            // Four half-cell units make a box two cells wide: with cellWidth 8, unitX is 4 and the
            // box is 13 pixels wide.
            painter.drawRect(x + 1, top + 1, 4 * unitX - 3, 4 * unitY - 3);
        }
    }
}

// The line end's arrow, or [EOF] after the last line.
void EditPainter::paintLineEnd(Frame& frame, const RowIndex::RowSpan& span, int top, std::size_t endColumn) {
    // Only a line's last row gets an end mark.
    if (!span.lastOfLine) return;
    QPainter& painter = frame.painter;
    const EditDocument& doc = core_.document();
    const CCustomizeInfo& info = props_.info;
    const int unitX = std::max(1, frame.cellWidth / 2), unitY = std::max(1, frame.textHeight / 4);
    const int markX = frame.xOf(endColumn);
    // The last line has no line end, so it gets no arrow.
    if (span.line + 1 < doc.lineCount() && info.ShowCR) {
        const int midX = markX + unitX, bottom = top + 3 * unitY;
        const LineEnd end = doc.lineEnd(span.line);
        // Without separate marks, every line end gets the hooked arrow.
        if (!info.CrLfSeparateMark || end == LineEnd::CrLf) {
            painter.drawLine(midX, top + unitY, midX, bottom);  // a down arrow with a hook back
            painter.drawLine(midX - unitX / 2, bottom - unitY / 2, midX, bottom);
            painter.drawLine(midX + unitX / 2, bottom - unitY / 2, midX, bottom);
        }
        if (info.CrLfSeparateMark && end == LineEnd::Cr) {
            painter.drawLine(markX + 2 * unitX, top + 2 * unitY, markX, top + 2 * unitY);  // a left arrow
            painter.drawLine(markX, top + 2 * unitY, markX + unitX / 2, top + 2 * unitY - unitY / 2);
        }
        if (info.CrLfSeparateMark && end == LineEnd::Lf) {
            painter.drawLine(midX, top + unitY, midX, bottom);  // a plain down arrow
            painter.drawLine(midX - unitX / 2, bottom - unitY / 2, midX, bottom);
        }
    }
    // [EOF] follows the text of the document's last line.
    if (span.line + 1 == doc.lineCount() && info.ShowEOF) {
        painter.drawText(QPoint(markX, top + frame.ascent), QStringLiteral("[EOF]"));
    }
}

void EditPainter::paintGutter(Frame& frame) {
    QPainter& painter = frame.painter;
    const ColourTable& ct = props_.colours;
    const int gutter = frame.left;
    // Covers the gutter band below the ruler, hiding row text scrolled under it.
    painter.fillRect(QRect(0, frame.ruler, gutter, frame.height - frame.ruler), colourOf(ct.back[slot::kOutside]));
    painter.setPen(colourOf(ct.text[slot::kOutside]));
    // The number is right-aligned in all but one cell and followed by a space: with 5 gutter
    // cells, 42 becomes "  42 ".
    const int field = view_.gutterCells() - 1;
    for (std::size_t row = frame.firstRow; row <= frame.lastRow && row < core_.rows().viewLineCount(); ++row) {
        // Otherwise each view row is numbered from 1.
        std::size_t number = row + 1;
        if (props_.info.ShowLogicalLine) {
            const auto span = core_.rows().rowSpan(row);
            if (span.start != 0) continue;  // continuation rows show no number
            number = span.line + 1;
        }
        painter.drawText(QPoint(0, frame.yOf(row) + frame.ascent), QStringLiteral("%1 ").arg(number, field));
    }
    // A divider half a cell left of the text.
    painter.drawLine(gutter - frame.cellWidth / 2, frame.ruler, gutter - frame.cellWidth / 2, frame.height);
}

// Column numbers every ten cells, ticks every five, and the caret's column.
void EditPainter::paintRuler(Frame& frame) {
    QPainter& painter = frame.painter;
    const ColourTable& ct = props_.colours;
    painter.fillRect(QRect(0, 0, frame.width, frame.ruler), colourOf(ct.back[slot::kOutside]));
    painter.setPen(colourOf(ct.text[slot::kOutside]));
    QFont small = view_.font();
    // A fixed 9-pixel font keeps the numbers inside the 12-pixel ruler.
    small.setPixelSize(9);
    painter.setFont(small);
    // One more column, so a partly shown last cell still gets its mark.
    const int columns = view_.visibleColumns() + 1;
    for (int v = 0; v < columns; ++v) {
        const std::size_t column = frame.firstColumn + static_cast<std::size_t>(v);
        const int x = frame.left + v * frame.cellWidth;
        const char c = rulerChar(column);
        if (c != ' ') painter.drawText(QPoint(x, 9), QString(QChar(c)));
        // Every fifth column's tick starts two pixels higher.
        painter.drawLine(x, column % 5 == 0 ? 7 : 9, x, 10);
    }
    painter.drawLine(frame.left, 10, frame.width, 10);
    const int caretX = frame.xOf(core_.caretView().column);
    // Marks the caret's column with the marks colour.
    painter.fillRect(QRect(caretX, 3, std::max(2, frame.cellWidth / 2), 8), colourOf(ct.text[slot::kMarks]));
    // Puts the view font back for paintCaret's composition text.
    painter.setFont(view_.font());
}

// The caret, or the input method's composition at it.
void EditPainter::paintCaret(Frame& frame) {
    const ViewPos caret = core_.caretView();
    const QString& preedit = frame.state.preedit;
    // Skips a caret outside the visible rows, counting one extra row that may be partly shown.
    if (caret.row < frame.firstRow || caret.row >= frame.firstRow + static_cast<std::size_t>(view_.visibleRows()) + 1) {
        return;
    }
    if (!frame.state.focused && preedit.isEmpty()) return;
    QPainter& painter = frame.painter;
    const ColourTable& ct = props_.colours;
    const int x = frame.xOf(caret.column);
    const int y = frame.yOf(caret.row);
    if (!preedit.isEmpty()) {
        // The composition is measured by the font, not by the cell grid.
        const int w = QFontMetrics(view_.font()).horizontalAdvance(preedit);
        painter.fillRect(QRect(x, y, w, frame.rowPitch), colourOf(ct.back[slot::kNormal]));
        painter.setPen(colourOf(ct.text[slot::kNormal]));
        painter.drawText(QPoint(x, y + frame.ascent), preedit);
        painter.drawLine(x, y + frame.ascent + 2, x + w, y + frame.ascent + 2);
    } else if (x >= frame.left) {
        const bool overwrite = core_.settings().overwrite;
        // Overwrite mode shows a translucent block one cell wide; insert mode shows a 2-pixel
        // black bar.
        painter.fillRect(QRect(x, y, overwrite ? frame.cellWidth : 2, frame.textHeight),
                         overwrite ? QColor(0, 0, 0, 110) : QColor(Qt::black));
    }
}

}  // namespace tolvar::quillo
