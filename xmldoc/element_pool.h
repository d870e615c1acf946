#pragma once
// Memory for the elements and attribute maps of one read: carved from large
// blocks instead of one heap allocation each. The pool counts the pieces it
// handed out and frees its blocks when the last one is given back and its
// owner let go, so an element that a caller keeps outlives the document that
// read it. A piece given back is not reused: the pool holds a tree's memory
// until the whole tree is gone.
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tolvar::xml {

class ElementPool {
public:
    // The caller holds the pool until release().
    static ElementPool* create() { return new ElementPool; }
    void release() noexcept { drop(); }

    void* allocate(std::size_t bytes, std::size_t alignment);
    void deallocate() noexcept { drop(); }

private:
    ElementPool() = default;
    void drop() noexcept {
        if (users_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    std::atomic<std::size_t> users_{1};  // the owner and every piece handed out
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t blockSize_ = 4096;  // doubles up to a limit: small reads stay small
};

// A standard allocator over a pool, or over the heap when it has none: the
// containers of an element read share its pool, those of an element made
// by hand use the heap.
template <typename T>
class PoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    PoolAllocator() = default;
    explicit PoolAllocator(ElementPool* pool) : pool_(pool) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) : pool_(other.pool()) {}

    T* allocate(std::size_t n) {
        if (pool_) return static_cast<T*>(pool_->allocate(n * sizeof(T), alignof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (pool_)
            pool_->deallocate();
        else
            std::allocator<T>().deallocate(p, n);
    }

    ElementPool* pool() const { return pool_; }
    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const { return pool_ == other.pool(); }

private:
    ElementPool* pool_ = nullptr;
};

}  // namespace tolvar::xml
