#pragma once
// Where each of a run of blocks starts in a running total (lines, rows). A size
// change of one block shifts every later start; that shift is kept pending
// from one block on and applied only as later edits move away from it, so
// that edits near one place cost the same however many blocks there are.
#include <cstddef>
#include <vector>

namespace tolvar::quillo {

class BlockStarts {
public:
    // Rebuilds from the size of every block.
    template <typename Sizes>
    void assign(const Sizes& sizes) {
        starts_.assign(1, 0);
        for (const auto& size : sizes) starts_.push_back(starts_.back() + size);
        step_ = 0;
        pending_ = 0;
    }

    std::size_t blocks() const { return starts_.size() - 1; }
    std::size_t total() const { return start(blocks()); }
    // Start of block b; start(blocks()) is the total.
    std::size_t start(std::size_t b) const { return starts_[b] + (b > step_ ? pending_ : 0); }

    // A block of `size` after the last one.
    void append(std::size_t size) {
        moveStep(blocks());
        pending_ = 0;
        starts_.push_back(starts_.back() + size);
    }

    // Block b grew (or shrank) by delta.
    void resize(std::size_t b, std::ptrdiff_t delta) {
        if (delta == 0) return;
        moveStep(b);
        pending_ += static_cast<std::size_t>(delta);
    }

    // The block that holds position pos: the last one starting at or before
    // it (the last block for pos == total()).
    std::size_t find(std::size_t pos) const {
        std::size_t lo = 0, hi = blocks();
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            (start(mid) <= pos ? lo : hi) = mid;
        }
        return lo;
    }

    // find(), trying the block found last (`hint`) first, since lookups tend
    // to walk in order; updates the hint.
    std::size_t findFrom(std::size_t pos, std::size_t& hint) const {
        if (hint >= blocks() || pos < start(hint) || pos >= start(hint + 1)) hint = find(pos);
        return hint;
    }

private:
    void moveStep(std::size_t b) {
        if (pending_ == 0) {
            step_ = b;
            return;
        }
        // Walk the pending shift to b from whichever side is nearer.
        if (b > step_) {
            for (std::size_t j = step_ + 1; j <= b; ++j) starts_[j] += pending_;
        } else {
            for (std::size_t j = b + 1; j <= step_; ++j) starts_[j] -= pending_;
        }
        step_ = b;
    }

    std::vector<std::size_t> starts_{0};
    std::size_t step_ = 0;
    std::size_t pending_ = 0;  // added to the starts after block step_ (wraps for a net shrink)
};

}  // namespace tolvar::quillo
