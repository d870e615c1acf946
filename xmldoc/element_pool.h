#pragma once
// Memory for the elements of one read and for their texts, attributes and
// child lists: carved from large blocks instead of one heap allocation each.
// The pool counts its owner and the elements whose memory it holds, and frees
// its blocks when the last of them is gone, so an element that a caller keeps
// outlives the document that read it. Pieces are never reused: the pool holds
// a tree's memory until the whole tree is gone.
#include <cstddef>
#include <vector>

namespace tolvar::xml {

class ElementPool {
public:
    // The caller holds the pool until release().
    static ElementPool* create() { return new ElementPool; }
    void release() noexcept { drop(); }

    // A piece of the pool; it lives as long as the pool does.
    void* allocate(std::size_t bytes, std::size_t alignment);
    // An element placed in the pool holds it until its memory is given back.
    void holdForElement() noexcept { ++users_; }
    void elementGone() noexcept { drop(); }

private:
    struct Block {
        std::byte* data;
        std::size_t size;
        bool mapped;  // mapped on its own rather than taken from the heap
    };

    ElementPool() = default;
    ~ElementPool();
    ElementPool(const ElementPool&) = delete;
    ElementPool& operator=(const ElementPool&) = delete;
    void drop() noexcept {
        if (--users_ == 0) delete this;
    }

    std::size_t users_ = 1;  // the owner and every element placed here; one thread, as the tree
    std::vector<Block> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t blockSize_ = 4096;  // doubles up to a limit: small reads stay small
};

}  // namespace tolvar::xml
