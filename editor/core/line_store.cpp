/*
 * Keeps the document's lines in blocks of concatenated bytes, each block holding the end offset
 * and line-end kind of every line, so an edit shifts the bytes and offsets of one block only.
 * locate turns a document line into a block and an index within it through starts_, with last_ as
 * a hint. Edits that keep the block count pass the change in one block's line count to starts_.
 * Splitting, inserting or removing blocks rebuilds starts_ from every block in renumberBlocks.
 */
#include "editor/core/line_store.h"

#include <algorithm>

namespace tolvar::quillo {

namespace {
// A block filled by loading or by a large insertion holds about this much...
constexpr std::size_t kFillBytes = 32 * 1024;
constexpr std::size_t kFillLines = 1024;
// ...and is cut in two when edits make it larger than this.
constexpr std::size_t kMaxBytes = 128 * 1024;
constexpr std::size_t kMaxLines = 2048;

// A block with no lines is never full, so a line longer than kFillBytes still gets a block. 1000
// lines holding 30000 bytes plus 3000 more would pass 32768, so a new block starts.
bool full(std::size_t lines, std::size_t bytes, std::size_t adding) {
    return lines > 0 && (lines >= kFillLines || bytes + adding > kFillBytes);
}
}  // namespace

std::pair<std::size_t, std::size_t> LineStore::locate(std::size_t i) const {
    const std::size_t b = starts_.findFrom(i, last_);
    return {b, i - starts_.start(b)};
}

// Offsets in the tail are rebased on the cut: ends {5, 9, 14} cut at k = 1 leave {5} here and give
// the tail {4, 9}.
LineStore::Block LineStore::cutBlock(Block& block, std::size_t k) {
    const std::size_t cut = block.start(k);
    Block tail;
    tail.bytes.assign(block.bytes, cut);
    for (std::size_t j = k; j < block.lines(); ++j) tail.ends.push_back(static_cast<std::uint32_t>(block.ends[j] - cut));
    tail.kinds.assign(block.kinds.begin() + static_cast<std::ptrdiff_t>(k), block.kinds.end());
    block.bytes.erase(cut);
    block.ends.resize(k);
    block.kinds.resize(k);
    return tail;
}

// The view points into a block's bytes and holds only until the store is next edited.
std::string_view LineStore::text(std::size_t i) const {
    const auto [b, k] = locate(i);
    const Block& block = blocks_[b];
    const std::size_t from = block.start(k);
    return std::string_view(block.bytes).substr(from, block.ends[k] - from);
}

std::size_t LineStore::length(std::size_t i) const {
    const auto [b, k] = locate(i);
    return blocks_[b].ends[k] - blocks_[b].start(k);
}

LineEnd LineStore::end(std::size_t i) const {
    const auto [b, k] = locate(i);
    return blocks_[b].kinds[k];
}

void LineStore::setEnd(std::size_t i, LineEnd end) {
    const auto [b, k] = locate(i);
    blocks_[b].kinds[k] = end;
}

void LineStore::reset() {
    clear();
    append({}, LineEnd::CrLf);
}

// Leaves one empty block, so append always has a last block to fill.
void LineStore::clear() {
    blocks_.assign(1, Block{});
    starts_.assign(std::vector<std::size_t>{0});
    size_ = 0;
    last_ = 0;
}

// The bytes are trimmed only when more than an eighth of the capacity is spare: 8000 bytes in
// 32768 are trimmed, and 8000 in 8500 are not.
void LineStore::closeLastBlock() {
    Block& block = blocks_.back();
    block.ends.shrink_to_fit();
    block.kinds.shrink_to_fit();
    if (block.bytes.capacity() > block.bytes.size() + block.bytes.size() / 8) block.bytes.shrink_to_fit();
}

// A new block is first registered with no lines; the resize below then counts the appended line
// for the last block in either case.
void LineStore::append(std::string_view text, LineEnd end) {
    if (full(blocks_.back().lines(), blocks_.back().bytes.size(), text.size())) {
        closeLastBlock();
        blocks_.emplace_back();
        starts_.append(0);
    }
    Block& block = blocks_.back();
    if (block.lines() == 0) {
        block.bytes.reserve(std::max(kFillBytes, text.size()));
        block.ends.reserve(kFillLines);
        block.kinds.reserve(kFillLines);
    }
    block.bytes.append(text);
    block.ends.push_back(static_cast<std::uint32_t>(block.bytes.size()));
    block.kinds.push_back(end);
    ++size_;
    starts_.resize(blocks_.size() - 1, 1);
}

void LineStore::insertBytes(std::size_t i, std::size_t offset, std::string_view text) {
    const auto [b, k] = locate(i);
    Block& block = blocks_[b];
    block.bytes.insert(block.start(k) + offset, text);
    // Line k and every later line of the block now end later by the inserted size.
    for (std::size_t j = k; j < block.lines(); ++j) block.ends[j] += static_cast<std::uint32_t>(text.size());
    splitBlockIfLarge(b);
}

void LineStore::eraseBytes(std::size_t i, std::size_t offset, std::size_t count) {
    const auto [b, k] = locate(i);
    Block& block = blocks_[b];
    block.bytes.erase(block.start(k) + offset, count);
    for (std::size_t j = k; j < block.lines(); ++j) block.ends[j] -= static_cast<std::uint32_t>(count);
}

// No bytes move. A new end at the split point goes in before line k's own, so line k ends there
// with headEnd, and the old entry, now k + 1, keeps the tail and the line's end. A line starting
// at byte 10 and split at 2 gets the new end 12.
void LineStore::splitLine(std::size_t i, std::size_t offset, LineEnd headEnd) {
    const auto [b, k] = locate(i);
    Block& block = blocks_[b];
    const auto at = static_cast<std::uint32_t>(block.start(k) + offset);
    block.ends.insert(block.ends.begin() + static_cast<std::ptrdiff_t>(k), at);
    block.kinds.insert(block.kinds.begin() + static_cast<std::ptrdiff_t>(k), headEnd);
    ++size_;
    starts_.resize(b, 1);
    splitBlockIfLarge(b);
}

void LineStore::joinLines(std::size_t i) {
    const auto [b, k] = locate(i);
    Block& block = blocks_[b];
    if (k + 1 < block.lines()) {
        // Both lines lie in this block, their bytes already side by side.
        block.ends.erase(block.ends.begin() + static_cast<std::ptrdiff_t>(k));
        block.kinds.erase(block.kinds.begin() + static_cast<std::ptrdiff_t>(k));
        --size_;
        starts_.resize(b, -1);
        return;
    }
    // Line i is the last line of its block, so the two lines lie in different blocks; they are
    // copied into one string first, because replaceLines takes no text that lies in this store.
    std::string joined(text(i));
    joined += text(i + 1);
    const LineText line{joined, end(i + 1)};
    replaceLines(i, 2, std::span(&line, 1));
}

void LineStore::replaceLines(std::size_t first, std::size_t count, std::span<const LineText> lines) {
    eraseLines(first, count);
    insertLines(first, lines);
}

// Works one block at a time, from line k up to the count or the end of that block; the block's
// later lines move back by the erased size. Erasing every line leaves one empty block.
void LineStore::eraseLines(std::size_t first, std::size_t count) {
    bool emptied = false;
    while (count > 0) {
        const auto [b, k] = locate(first);
        Block& block = blocks_[b];
        const std::size_t n = std::min(count, block.lines() - k);
        const std::size_t from = block.start(k), to = block.ends[k + n - 1];
        block.bytes.erase(from, to - from);
        block.ends.erase(block.ends.begin() + static_cast<std::ptrdiff_t>(k),
                         block.ends.begin() + static_cast<std::ptrdiff_t>(k + n));
        block.kinds.erase(block.kinds.begin() + static_cast<std::ptrdiff_t>(k),
                          block.kinds.begin() + static_cast<std::ptrdiff_t>(k + n));
        for (std::size_t j = k; j < block.lines(); ++j) block.ends[j] -= static_cast<std::uint32_t>(to - from);
        size_ -= n;
        count -= n;
        starts_.resize(b, -static_cast<std::ptrdiff_t>(n));
        emptied = emptied || block.lines() == 0;
    }
    // An empty block starts where its follower does, so lookups skip it until here.
    if (emptied) {
        std::erase_if(blocks_, [](const Block& block) { return block.lines() == 0; });
        if (blocks_.empty()) blocks_.emplace_back();
        renumberBlocks();
    }
}

void LineStore::insertLines(std::size_t at, std::span<const LineText> lines) {
    if (lines.empty()) return;
    std::size_t adding = 0;
    for (const LineText& line : lines) adding += line.text.size();
    const auto [b, k] = locate(at);
    Block& block = blocks_[b];
    const std::size_t cut = block.start(k);
    // While the block stays within kMaxLines and kMaxBytes, the new lines go in place: their ends
    // are counted from the cut, and the ends that follow move on by the whole added size.
    if (block.lines() + lines.size() <= kMaxLines && block.bytes.size() + adding <= kMaxBytes) {
        std::string joined;
        joined.reserve(adding);
        std::vector<std::uint32_t> ends;
        std::vector<LineEnd> kinds;
        for (const LineText& line : lines) {
            joined += line.text;
            ends.push_back(static_cast<std::uint32_t>(cut + joined.size()));
            kinds.push_back(line.end);
        }
        block.bytes.insert(cut, joined);
        for (std::size_t j = k; j < block.lines(); ++j) block.ends[j] += static_cast<std::uint32_t>(adding);
        block.ends.insert(block.ends.begin() + static_cast<std::ptrdiff_t>(k), ends.begin(), ends.end());
        block.kinds.insert(block.kinds.begin() + static_cast<std::ptrdiff_t>(k), kinds.begin(), kinds.end());
        size_ += lines.size();
        starts_.resize(b, static_cast<std::ptrdiff_t>(lines.size()));
        return;
    }
    // Too many for the block: cut it at k and put new blocks between the halves.
    std::vector<Block> added;
    // The new lines are packed into fresh blocks with the same fill limits as loading. The block's
    // lines from k on follow them, and the head block is removed if it is left empty because k was
    // 0.
    for (const LineText& line : lines) {
        if (added.empty() || full(added.back().lines(), added.back().bytes.size(), line.text.size())) {
            added.emplace_back().bytes.reserve(std::max(kFillBytes, line.text.size()));
        }
        Block& fresh = added.back();
        fresh.bytes += line.text;
        fresh.ends.push_back(static_cast<std::uint32_t>(fresh.bytes.size()));
        fresh.kinds.push_back(line.end);
    }
    Block tail = cutBlock(block, k);
    if (tail.lines() > 0) added.push_back(std::move(tail));
    const auto where = blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1;
    blocks_.insert(where, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    if (blocks_[b].lines() == 0) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    size_ += lines.size();
    renumberBlocks();
}

void LineStore::splitBlockIfLarge(std::size_t b) {
    Block& block = blocks_[b];
    // The block is cut in half by line count, once; a single-line block is never split, however
    // long its text.
    if (block.lines() < 2 || (block.lines() <= kMaxLines && block.bytes.size() <= kMaxBytes)) return;
    Block tail = cutBlock(block, block.lines() / 2);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(tail));
    renumberBlocks();
}

// Block indices have changed, so the counts are rebuilt from every block and the lookup hint goes
// back to the first block.
void LineStore::renumberBlocks() {
    std::vector<std::size_t> sizes;
    sizes.reserve(blocks_.size());
    for (const Block& block : blocks_) sizes.push_back(block.lines());
    starts_.assign(sizes);
    last_ = 0;
}

}  // namespace tolvar::quillo
