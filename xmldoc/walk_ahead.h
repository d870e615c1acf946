#pragma once
// Follows a walk of a read tree, in its own order, and asks for the elements
// some steps ahead, then for their child lists, texts and attributes: a large
// tree is not in the cache, and a walk that waits for each element in turn
// spends most of its time waiting. Only a hint: a walk of an edited tree that
// strays from the order just goes without.
#include <cstddef>
#include <span>

#include "xmldoc/TarnXmlElement.h"
#include "xmldoc/element_pool.h"

namespace tolvar::xml {

class WalkAhead {
public:
    // The pool of first is held while the walk goes: a walk that takes the
    // tree apart may give back the last of its elements before it ends.
    explicit WalkAhead(const TarnXmlElement& first) : pool_(first.pool_) {
        if (!pool_) return;
        pool_->hold();
        order_ = pool_->order();
    }
    ~WalkAhead() {
        if (pool_) pool_->release();
    }
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;

    // Called for each element as the walk reaches it.
    void reached(const TarnXmlElement* element) {
        if (!follow(element)) return;
        if (next_ + kFar < order_.size()) {
            const auto* far = reinterpret_cast<const char*>(order_[next_ + kFar]);
            __builtin_prefetch(far, 1);
            __builtin_prefetch(far + sizeof(TarnXmlElement) - 1, 1);
        }
        if (next_ + kNear < order_.size()) {
            const TarnXmlElement* near = order_[next_ + kNear];  // asked for kFar - kNear steps ago
            __builtin_prefetch(near->children_);
            __builtin_prefetch(near->pooledText_);
            __builtin_prefetch(near->pooledAttributes_);
        }
    }

private:
    static constexpr std::size_t kFar = 16;
    static constexpr std::size_t kNear = 8;
    static constexpr std::size_t kLookAhead = 16;  // how far a walk that skipped elements is looked for

    bool follow(const TarnXmlElement* element) {
        for (std::size_t i = next_; i < order_.size() && i < next_ + kLookAhead; ++i) {
            if (order_[i] == element) {
                next_ = i + 1;
                return true;
            }
        }
        return false;
    }

    ElementPool* pool_;
    std::span<TarnXmlElement* const> order_;
    std::size_t next_ = 0;
};

}  // namespace tolvar::xml
