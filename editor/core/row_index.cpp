/*
 * Keeps the wrap breaks of every logical line in blocks of lines. Each block stores its lines'
 * break offsets in one flat vector and, per line, a running count of breaks. Two prefix sums, one
 * over the blocks' line counts and one over their row counts, turn a line or a row into a block
 * and an index inside it. The document listener callbacks keep the breaks in step with edits. A
 * change that only alters counts adjusts one block's sums in place, while a change that adds or
 * drops blocks rebuilds both sums through renumberBlocks.
 */
#include "editor/core/row_index.h"

#include <algorithm>

namespace tolvar::quillo {

namespace {
// Lines per block when blocks are built; a block is cut in two above twice that.
constexpr std::size_t kFillLines = 1024;
// An insertion that leaves a block at or below this many lines is spliced into it. A larger one
// splits the block instead.
constexpr std::size_t kMaxLines = 2 * kFillLines;
}  // namespace

// Registers with the document at once, so every edit after construction reaches the index, and
// then wraps the whole text.
RowIndex::RowIndex(EditDocument& doc, LineLayout& layout) : doc_(doc), layout_(layout) {
    doc_.addListener(*this);
    rewrapAll();
}

// Unregistering stops the document from calling into a destroyed index.
RowIndex::~RowIndex() { doc_.removeListener(*this); }

// Counts by the growth of out, so several lines can append to one shared vector. If out held 5
// entries and the layout appends 2, the result is 2.
std::size_t RowIndex::wrapLine(std::size_t line, std::vector<std::uint32_t>& out) {
    const std::size_t before = out.size();
    layout_.wrapInto(doc_.lineText(line), out);
    return out.size() - before;
}

void RowIndex::rewrapAll() {
    layout_.resetMargin();
    blocks_.clear();
    const std::size_t count = doc_.lineCount();
    for (std::size_t i = 0; i < count; ++i) {
        // Lines are packed into blocks of kFillLines. For example, 2500 lines give blocks of 1024,
        // 1024 and 452.
        if (blocks_.empty() || blocks_.back().lines() >= kFillLines) {
            // The finished block will not grow further during this build, so its spare capacity is
            // released.
            if (!blocks_.empty()) blocks_.back().breaks.shrink_to_fit();
            // The newest block reserves only the lines still to come, for example 452 for the last
            // block above.
            blocks_.emplace_back().breakEnds.reserve(std::min(kFillLines, count - i));
        }
        Block& block = blocks_.back();
        wrapLine(i, block.breaks);
        // The running count is pushed even for a line with no breaks, so breakEnds has one entry
        // per line.
        block.breakEnds.push_back(static_cast<std::uint32_t>(block.breaks.size()));
    }
    // At least one block always exists, so locate and rowSpan always have a block to index.
    if (blocks_.empty()) blocks_.emplace_back();
    renumberBlocks();
}

// Rebuilds both prefix sums from the blocks' current counts. Use it whenever blocks are added,
// removed or reordered.
void RowIndex::renumberBlocks() {
    std::vector<std::size_t> lines, rows;
    lines.reserve(blocks_.size());
    rows.reserve(blocks_.size());
    for (const Block& block : blocks_) {
        lines.push_back(block.lines());
        rows.push_back(block.rows());
    }
    lineStarts_.assign(lines);
    rowStarts_.assign(rows);
    // Block numbers may have changed, so the lookup hint goes back to the first block.
    last_ = 0;
}

std::pair<std::size_t, std::size_t> RowIndex::locate(std::size_t line) const {
    const std::size_t b = lineStarts_.findFrom(line, last_);
    return {b, line - lineStarts_.start(b)};
}

std::size_t RowIndex::firstViewLine(std::size_t line) const {
    const auto [b, k] = locate(line);
    // Each earlier line of the block adds one row plus its breaks. If the block starts at row
    // 3000, k is 2 and the two lines before have 1 and 0 breaks, the result is 3000 + 2 + 1 =
    // 3003.
    return rowStarts_.start(b) + k + blocks_[b].breaksBefore(k);
}

std::span<const std::uint32_t> RowIndex::breaks(std::size_t line) const {
    const auto [b, k] = locate(line);
    const Block& block = blocks_[b];
    const std::size_t from = block.breaksBefore(k);
    // The line's breaks lie between the running count of the line before and its own count.
    return std::span(block.breaks).subspan(from, block.breakEnds[k] - from);
}

RowIndex::RowSpan RowIndex::rowSpan(std::size_t row) const {
    // A row past the end maps to the final row of the last line, from its last break (or 0) to the
    // line's length.
    if (row >= viewLineCount()) {
        const std::size_t last = doc_.lineCount() - 1;
        const auto br = breaks(last);
        return {last, br.empty() ? 0 : br.back(), doc_.lineLength(last), true};
    }
    const std::size_t b = rowStarts_.find(row);
    const Block& block = blocks_[b];
    const std::size_t r = row - rowStarts_.start(b);
    // The last line of the block whose first row is not after r.
    std::size_t lo = 0, hi = block.lines();
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (mid + block.breaksBefore(mid) <= r ? lo : hi) = mid;
    }
    // Row j of the line starts at break j-1 and ends at break j, or at the line end once j reaches
    // the break count. With breaks {40, 80}, j = 2 covers 80 to the line length.
    const std::size_t j = r - (lo + block.breaksBefore(lo));
    const std::uint32_t* br = block.breaks.data() + block.breaksBefore(lo);
    const std::size_t nbreaks = block.breakEnds[lo] - block.breaksBefore(lo);
    RowSpan span;
    span.line = lineStarts_.start(b) + lo;
    span.start = j == 0 ? 0 : br[j - 1];
    span.lastOfLine = j >= nbreaks;
    span.end = span.lastOfLine ? doc_.lineLength(span.line) : br[j];
    return span;
}

std::string RowIndex::viewLineText(std::size_t row, bool withEnd) const {
    if (row >= viewLineCount()) return {};
    const RowSpan span = rowSpan(row);
    std::string out(doc_.lineText(span.line).substr(span.start, span.end - span.start));
    // The line-end bytes are appended only on a line's last row and never after the document's
    // last line.
    if (withEnd && span.lastOfLine && span.line + 1 < doc_.lineCount()) out += lineEndBytes(doc_.lineEnd(span.line));
    return out;
}

ViewPos RowIndex::logicalToView(LogicalPos pos) const {
    pos = doc_.clamp(pos);
    const auto br = breaks(pos.line);
    // upper_bound puts an offset equal to a break into the continuation row. With breaks {40, 80},
    // offset 40 gives k = 1, a row starting at 40.
    const auto k = static_cast<std::size_t>(std::upper_bound(br.begin(), br.end(), pos.offset) - br.begin());
    const std::size_t rowStart = k == 0 ? 0 : br[k - 1];
    // The column is measured from the start of the row, not the start of the line.
    return {firstViewLine(pos.line) + k, layout_.columns(doc_.lineText(pos.line), rowStart, pos.offset)};
}

LogicalPos RowIndex::viewToLogical(ViewPos pos, int rounding) const {
    // Any row past the end maps to the end of the document.
    if (pos.row >= viewLineCount()) return doc_.endPos();
    const RowSpan span = rowSpan(pos.row);
    return {span.line, layout_.offsetAtColumn(doc_.lineText(span.line), span.start, span.end, pos.column, rounding)};
}

// ---------------------------------------------------------------- following the document

bool RowIndex::acceptsLines(std::size_t count) const { return viewLineCount() + count <= kMaxViewLines; }

// Only the wrapping changes here, not the line count, so lineStarts_ is untouched and only the
// block's row count moves.
void RowIndex::linesChanged(std::size_t first, std::size_t count) {
    std::vector<std::uint32_t> fresh;
    for (std::size_t line = first; line < first + count; ++line) {
        const auto [b, k] = locate(line);
        Block& block = blocks_[b];
        fresh.clear();
        wrapLine(line, fresh);
        const std::size_t from = block.breaksBefore(k), old = block.breakEnds[k] - from;
        const auto at = block.breaks.begin() + static_cast<std::ptrdiff_t>(from);
        // When the break count is the same, the new offsets overwrite the old ones and no running
        // count needs to shift.
        if (fresh.size() == old) {
            std::copy(fresh.begin(), fresh.end(), at);
            continue;
        }
        block.breaks.erase(at, at + static_cast<std::ptrdiff_t>(old));
        block.breaks.insert(block.breaks.begin() + static_cast<std::ptrdiff_t>(from), fresh.begin(), fresh.end());
        const auto delta = static_cast<std::ptrdiff_t>(fresh.size()) - static_cast<std::ptrdiff_t>(old);
        // A negative delta wraps around in uint32_t, and the unsigned addition still decreases
        // each count by the right amount.
        for (std::size_t j = k; j < block.lines(); ++j) block.breakEnds[j] += static_cast<std::uint32_t>(delta);
        rowStarts_.resize(b, delta);
    }
}

// The document already holds the new lines, since wrapLine reads lines at through at+count-1.
// locate still uses the old sums, so it finds the block that held the line now pushed down.
void RowIndex::linesInserted(std::size_t at, std::size_t count) {
    if (count == 0) return;
    const auto [b, k] = locate(at);
    Block& block = blocks_[b];
    if (block.lines() + count <= kMaxLines) {
        std::vector<std::uint32_t> fresh, ends;
        ends.reserve(count);
        // The new lines' running counts continue from line k-1. With base 10, where the first new
        // line has 2 breaks and the second none, ends become {12, 12}.
        const std::size_t base = block.breaksBefore(k);
        for (std::size_t i = 0; i < count; ++i) {
            wrapLine(at + i, fresh);
            ends.push_back(static_cast<std::uint32_t>(base + fresh.size()));
        }
        const auto added = static_cast<std::uint32_t>(fresh.size());
        // The old lines from k on are shifted before the new counts are inserted, so the new
        // entries are not shifted twice.
        for (std::size_t j = k; j < block.lines(); ++j) block.breakEnds[j] += added;
        block.breakEnds.insert(block.breakEnds.begin() + static_cast<std::ptrdiff_t>(k), ends.begin(), ends.end());
        block.breaks.insert(block.breaks.begin() + static_cast<std::ptrdiff_t>(base), fresh.begin(), fresh.end());
        lineStarts_.resize(b, static_cast<std::ptrdiff_t>(count));
        // Each new line adds one row plus its breaks.
        rowStarts_.resize(b, static_cast<std::ptrdiff_t>(count + added));
        return;
    }
    // Cut the block at k and put new blocks of the inserted lines between.
    std::vector<Block> added;
    // The inserted lines go into fresh blocks of up to kFillLines each, built the same way as in
    // rewrapAll.
    for (std::size_t i = 0; i < count; ++i) {
        if (added.empty() || added.back().lines() >= kFillLines) added.emplace_back();
        Block& fresh = added.back();
        wrapLine(at + i, fresh.breaks);
        fresh.breakEnds.push_back(static_cast<std::uint32_t>(fresh.breaks.size()));
    }
    Block tail;
    const std::size_t cut = block.breaksBefore(k);
    // The tail's counts are rebased to start from zero. With cut = 100, a count of 103 becomes 3.
    for (std::size_t j = k; j < block.lines(); ++j) tail.breakEnds.push_back(static_cast<std::uint32_t>(block.breakEnds[j] - cut));
    tail.breaks.assign(block.breaks.begin() + static_cast<std::ptrdiff_t>(cut), block.breaks.end());
    block.breakEnds.resize(k);
    block.breaks.resize(cut);
    // When k was the block's end, the tail is empty and is not added.
    if (tail.lines() > 0) added.push_back(std::move(tail));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::make_move_iterator(added.begin()),
                   std::make_move_iterator(added.end()));
    // When k was 0, the head keeps no lines and is dropped.
    if (blocks_[b].lines() == 0) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    // Blocks were added and maybe removed, so both sums are rebuilt.
    renumberBlocks();
}

void RowIndex::linesRemoved(std::size_t at, std::size_t count) {
    bool emptied = false;
    // A removal may cross blocks. Each pass takes lines from the block that holds at, up to that
    // block's end. Later lines move up into at, so at stays the same.
    while (count > 0) {
        const auto [b, k] = locate(at);
        Block& block = blocks_[b];
        const std::size_t n = std::min(count, block.lines() - k);
        // The removed lines own the breaks from the count before line k up to the count of the
        // last removed line.
        const std::size_t from = block.breaksBefore(k), to = block.breakEnds[k + n - 1];
        block.breaks.erase(block.breaks.begin() + static_cast<std::ptrdiff_t>(from),
                           block.breaks.begin() + static_cast<std::ptrdiff_t>(to));
        block.breakEnds.erase(block.breakEnds.begin() + static_cast<std::ptrdiff_t>(k),
                              block.breakEnds.begin() + static_cast<std::ptrdiff_t>(k + n));
        // The remaining lines of the block lose the removed breaks from their running counts.
        for (std::size_t j = k; j < block.lines(); ++j) block.breakEnds[j] -= static_cast<std::uint32_t>(to - from);
        lineStarts_.resize(b, -static_cast<std::ptrdiff_t>(n));
        // Rows lost are one per removed line plus its breaks.
        rowStarts_.resize(b, -static_cast<std::ptrdiff_t>(n + to - from));
        count -= n;
        emptied = emptied || block.lines() == 0;
    }
    // An empty block starts where its follower does, so lookups skip it until here.
    if (emptied) {
        // Empty blocks are erased only once the whole removal is done. The sums are then rebuilt,
        // keeping at least one block.
        std::erase_if(blocks_, [](const Block& block) { return block.lines() == 0; });
        if (blocks_.empty()) blocks_.emplace_back();
        renumberBlocks();
    }
}

}  // namespace tolvar::quillo
