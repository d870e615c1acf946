#pragma once
// The document's lines, stored in blocks: each block keeps the bytes of a few
// hundred lines one after another with the offset where each line ends and the
// kind of its line end. A line costs five bytes beside its text, and an edit
// moves the bytes of one block only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/core/block_starts.h"
#include "editor/core/line_record.h"

namespace tolvar::quillo {

struct LineText {
    std::string_view text;
    LineEnd end = LineEnd::CrLf;
};

class LineStore {
public:
    LineStore() { reset(); }

    std::size_t size() const { return size_; }
    std::string_view text(std::size_t i) const;
    std::size_t length(std::size_t i) const;
    LineEnd end(std::size_t i) const;
    void setEnd(std::size_t i, LineEnd end);

    // One empty line.
    void reset();
    // No lines at all, before a run of append().
    void clear();
    void append(std::string_view text, LineEnd end);

    // Edits inside line i; text holds no line end.
    void insertBytes(std::size_t i, std::size_t offset, std::string_view text);
    void eraseBytes(std::size_t i, std::size_t offset, std::size_t count);
    // Ends line i at offset with headEnd; the rest becomes line i + 1 with the
    // line's own end.
    void splitLine(std::size_t i, std::size_t offset, LineEnd headEnd);
    // Line i and line i + 1 become one line with the end of line i + 1.
    void joinLines(std::size_t i);
    // Lines [first, first + count) become `lines`, whose text must not lie in
    // this store.
    void replaceLines(std::size_t first, std::size_t count, std::span<const LineText> lines);

private:
    struct Block {
        std::string bytes;
        std::vector<std::uint32_t> ends;  // offset in bytes where each line ends
        std::vector<LineEnd> kinds;

        std::size_t lines() const { return ends.size(); }
        std::size_t start(std::size_t k) const { return k == 0 ? 0 : ends[k - 1]; }
    };

    std::pair<std::size_t, std::size_t> locate(std::size_t i) const;
    // Moves lines k.. of block into a new block.
    static Block cutBlock(Block& block, std::size_t k);
    void closeLastBlock();
    void eraseLines(std::size_t first, std::size_t count);
    void insertLines(std::size_t at, std::span<const LineText> lines);
    void splitBlockIfLarge(std::size_t b);
    void renumberBlocks();

    std::vector<Block> blocks_;
    BlockStarts starts_;  // first line of each block
    std::size_t size_ = 0;
    mutable std::size_t last_ = 0;  // the block found last, for walks in order
};

}  // namespace tolvar::quillo
