#include "xmldoc/element_pool.h"

#include <algorithm>
#include <cstdint>

namespace tolvar::xml {

// Nothing is locked: a tree and all its elements are used from one thread at
// a time.
namespace {
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;
}

void* ElementPool::allocate(std::size_t bytes, std::size_t alignment) {
    // Alignments are powers of two: a mask, not a division.
    auto padding = [&] { return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_) & (alignment - 1)); };
    if (!next_ || padding() + bytes > left_) {
        const std::size_t size = std::max(blockSize_, bytes + alignment);
        blocks_.emplace_back(new std::byte[size]);  // not zeroed: every piece is constructed
        next_ = blocks_.back().get();
        left_ = size;
        blockSize_ = std::min(blockSize_ * 2, kLargestBlock);
    }
    const std::size_t skip = padding();
    void* piece = next_ + skip;
    next_ += skip + bytes;
    left_ -= skip + bytes;
    return piece;
}

}  // namespace tolvar::xml
