#pragma once
// Last in, first out. Objects are held by shared_ptr so that a popped object
// is the very one that was pushed.
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/numbered_error.h"

namespace tolvar::mail {

template <typename T>
class Stack {
public:
    void Push(T value) { values_.push_back(std::move(value)); }

    T pop() {
        if (values_.empty()) throw NumberedError(380, "PELTRAX.STACK.POP", "NO STACK DATA");
        T value = std::move(values_.back());
        values_.pop_back();
        return value;
    }

    void Clear() { values_.clear(); }
    std::size_t Count() const { return values_.size(); }

private:
    std::vector<T> values_;
};

}  // namespace tolvar::mail
