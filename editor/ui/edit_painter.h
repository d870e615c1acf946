#pragma once
// Paints the control's view: the rows in their colour slots with the marks of
// tabs, spaces and line ends, the line-number gutter, the ruler, and the caret
// with the input method's composition.
#include <QPointF>
#include <QRect>
#include <QString>
#include <QVector>
#include <vector>

#include "editor/core/cell_text.h"
#include "editor/core/editor_core.h"
#include "editor/core/registry_properties.h"
#include "editor/core/row_runs.h"
#include "editor/ui/edit_view.h"

class QPainter;

namespace tolvar::quillo {

class EditPainter {
public:
    EditPainter(const EditView& view, const EditorCore& core, const EditorProperties& props);

    // What the control knows at paint time.
    struct State {
        RunRules rules;
        bool focused = false;
        QString preedit;
    };
    void paint(QPainter& painter, const QRect& area, const State& state);

private:
    struct Frame;
    struct Style;
    struct RowLook;

    void paintRow(Frame& frame, std::size_t row);
    void paintSegments(Frame& frame, int top, const std::vector<Run>& runs, const RowLook& look);
    void paintGlyphs(Frame& frame, std::size_t from, std::size_t to, int top, const Style& style);
    void paintMarks(Frame& frame, int top);
    void paintLineEnd(Frame& frame, const RowIndex::RowSpan& span, int top, std::size_t endColumn);
    void paintGutter(Frame& frame);
    void paintRuler(Frame& frame);
    void paintCaret(Frame& frame);

    const EditView& view_;
    const EditorCore& core_;
    const EditorProperties& props_;
    // Kept between paints for their storage.
    std::vector<Cell> cells_;
    QVector<quint32> glyphs_;
    QVector<QPointF> positions_;
};

}  // namespace tolvar::quillo
