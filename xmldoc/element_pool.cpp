#include "xmldoc/element_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace tolvar::xml {

// Nothing is locked: a tree and all its elements are used from one thread at
// a time.
namespace {

// Blocks of this size and more are mapped on their own, aligned to it and in
// huge pages where the system allows them: a large read then takes a fault
// for every 2 MiB it fills instead of one for every 4 KiB, which cost more
// than building the tree.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargestBlock = kHugePage;

std::byte* mapHugeBlock(std::size_t size) {
    // Mapped with a page's worth to spare, so that an aligned stretch lies within.
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::byte*>(mapped);
    const auto skip = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(start) & (kHugePage - 1));
    if (skip > 0) ::munmap(start, skip);
    ::munmap(start + skip + size, kHugePage - skip);
    ::madvise(start + skip, size, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
    return start + skip;
}

}  // namespace

ElementPool::~ElementPool() {
    for (const Block& block : blocks_) {
        if (block.mapped)
            ::munmap(block.data, block.size);
        else
            delete[] block.data;
    }
}

void* ElementPool::allocate(std::size_t bytes, std::size_t alignment) {
    // Alignments are powers of two: a mask, not a division.
    auto padding = [&] { return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_) & (alignment - 1)); };
    if (!next_ || padding() + bytes > left_) {
        std::size_t size = std::max(blockSize_, bytes + alignment);
        const bool mapped = size >= kLargestBlock;
        if (mapped) size = (size + kHugePage - 1) & ~(kHugePage - 1);
        // Recorded empty first, so that a block made is never lost to a
        // failing push_back; an empty record frees nothing.
        Block& block = blocks_.emplace_back(Block{nullptr, 0, false});
        // Not zeroed: every piece is constructed.
        block = {mapped ? mapHugeBlock(size) : new std::byte[size], size, mapped};
        next_ = block.data;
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
