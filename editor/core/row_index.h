#pragma once
// The rows of a view of the document: where each logical line wraps, the row
// each line starts on, and the mapping between logical and view positions.
// It follows the document's announcements, rewrapping only the lines that
// changed; the rows of blocks of lines are summed so that finding a line's
// row or a row's line costs the same however long the text is.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "editor/core/block_starts.h"
#include "editor/core/document_listener.h"
#include "editor/core/edit_document.h"
#include "editor/core/line_layout.h"

namespace tolvar::quillo {

class RowIndex : public DocumentListener {
public:
    // A view holds at most this many rows; lines beyond it are refused.
    static constexpr std::size_t kMaxViewLines = 536'870'654;

    // Listens to doc until destroyed; both must outlive it.
    RowIndex(EditDocument& doc, LineLayout& layout);
    ~RowIndex() override;
    RowIndex(const RowIndex&) = delete;
    RowIndex& operator=(const RowIndex&) = delete;

    const EditDocument& document() const { return doc_; }
    const LineLayout& layout() const { return layout_; }

    // Wraps every line again (after a change of the wrap settings or width).
    void rewrapAll();

    std::size_t viewLineCount() const { return rowStarts_.total(); }
    std::size_t firstViewLine(std::size_t line) const;
    std::size_t rows(std::size_t line) const { return breaks(line).size() + 1; }
    // Byte offsets where the continuation rows of a line begin.
    std::span<const std::uint32_t> breaks(std::size_t line) const;

    // The logical line of a row and the byte range of the row in it.
    struct RowSpan {
        std::size_t line = 0, start = 0, end = 0;
        bool lastOfLine = true;
    };
    RowSpan rowSpan(std::size_t row) const;
    std::string viewLineText(std::size_t row, bool withEnd) const;

    ViewPos logicalToView(LogicalPos pos) const;
    // rounding: -1 or 0 a column inside a character goes left, 1 or 2 right.
    LogicalPos viewToLogical(ViewPos pos, int rounding) const;

    bool acceptsLines(std::size_t count) const override;
    void linesChanged(std::size_t first, std::size_t count) override;
    void linesInserted(std::size_t at, std::size_t count) override;
    void linesRemoved(std::size_t at, std::size_t count) override;
    void documentReset() override { rewrapAll(); }

private:
    struct Block {
        std::vector<std::uint32_t> breakEnds;  // per line: breaks of the block up to and including it
        std::vector<std::uint32_t> breaks;     // the breaks of every line, in order
        std::size_t lines() const { return breakEnds.size(); }
        std::size_t rows() const { return breakEnds.size() + breaks.size(); }
        std::size_t breaksBefore(std::size_t k) const { return k == 0 ? 0 : breakEnds[k - 1]; }
    };

    std::pair<std::size_t, std::size_t> locate(std::size_t line) const;
    // Appends the line's breaks to `out` and returns how many.
    std::size_t wrapLine(std::size_t line, std::vector<std::uint32_t>& out);
    void renumberBlocks();

    EditDocument& doc_;
    LineLayout& layout_;
    std::vector<Block> blocks_;
    BlockStarts lineStarts_;  // first line of each block
    BlockStarts rowStarts_;   // first row of each block
    mutable std::size_t last_ = 0;
};

}  // namespace tolvar::quillo
