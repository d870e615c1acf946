#pragma once
// Where each line of a large file starts, in little more than a byte or two a
// line: the distances between starts are kept as variable-length numbers (one
// byte below 128, two below 16384), and every kStride-th start is kept whole
// so that any line is found by decoding at most kStride - 1 distances.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvar::kelvo {

class LineIndex {
public:
    static constexpr std::size_t kStride = 128;

    // Starts are appended in increasing order.
    void append(std::uint64_t start);

    std::size_t size() const { return count_; }
    std::uint64_t at(std::size_t index) const;  // index < size()

    // Gives back what growth reserved, once the last start is in.
    void shrinkToFit() {
        checkpoints_.shrink_to_fit();
        distances_.shrink_to_fit();
    }

    // Heap bytes held, for the memory figures of the benchmark.
    std::size_t heapBytes() const;

private:
    struct Checkpoint {
        std::uint64_t start;
        std::uint64_t offset;  // into distances_
    };

    std::vector<Checkpoint> checkpoints_;
    std::vector<std::uint8_t> distances_;
    std::uint64_t last_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tolvar::kelvo
