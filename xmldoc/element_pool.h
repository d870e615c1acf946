#pragma once
// Memory for the elements of one read and for their texts, attributes and
// child lists: carved from large blocks instead of one heap allocation each.
// The pool counts its owner and the elements whose memory it holds, and frees
// its blocks when the last of them is gone, so an element that a caller keeps
// outlives the document that read it. Pieces are never reused: the pool holds
// a tree's memory until the whole tree is gone.
#include <cstddef>
#include <span>
#include <vector>

namespace tolvar::xml {

class TarnXmlElement;

class ElementPool {
public:
    // The caller holds the pool until release().
    static ElementPool* create() { return new ElementPool; }
    // Every element placed in the pool holds it until its memory is given
    // back, and so does a walk of the tree while it reads the pool's record.
    void hold() noexcept { ++users_; }
    void release() noexcept {
        if (--users_ == 0) delete this;
    }

    // A piece of the pool; it lives as long as the pool does.
    void* allocate(std::size_t bytes, std::size_t alignment);

    // The elements placed here in the order they were made, which is the
    // order of a read tree: walks of the tree ask for the elements ahead of
    // them (walk_ahead.h). Recorded while the tree is read.
    void recordElement(TarnXmlElement* element) { order_.push_back(element); }
    void recordingDone() { order_.shrink_to_fit(); }
    std::span<TarnXmlElement* const> order() const { return order_; }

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
    std::size_t users_ = 1;  // the owner, every element placed here, any walk; one thread, as the tree
    std::vector<Block> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t blockSize_ = 4096;  // doubles up to a limit: small reads stay small
    std::vector<TarnXmlElement*> order_;
};

}  // namespace tolvar::xml
