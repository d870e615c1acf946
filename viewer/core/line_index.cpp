/*
 * append keeps each kStride-th start whole as a checkpoint with the current end of distances_, and
 * each other start as its distance from the one before; at decodes forward from the checkpoint of
 * the index's block.
 */
#include "viewer/core/line_index.h"

namespace tolvar::kelvo {

void LineIndex::append(std::uint64_t start) {
    if (count_ % kStride == 0) {
        checkpoints_.push_back({start, distances_.size()});
    } else {
        // Seven bits a byte, the high bit telling that more follow.
        std::uint64_t distance = start - last_;
        while (distance >= 0x80) {
            distances_.push_back(static_cast<std::uint8_t>(distance | 0x80));
            distance >>= 7;
        }
        distances_.push_back(static_cast<std::uint8_t>(distance));
    }
    last_ = start;
    ++count_;
}

std::uint64_t LineIndex::at(std::size_t index) const {
    const Checkpoint& checkpoint = checkpoints_[index / kStride];
    std::uint64_t start = checkpoint.start;
    const std::uint8_t* next = distances_.data() + checkpoint.offset;
    for (std::size_t left = index % kStride; left > 0; --left) {
        std::uint64_t distance = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = *next++;
            distance |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) break;
        }
        start += distance;
    }
    return start;
}

std::size_t LineIndex::heapBytes() const {
    // Capacity counts reserved but unused space too.
    return checkpoints_.capacity() * sizeof(Checkpoint) + distances_.capacity();
}

}  // namespace tolvar::kelvo
