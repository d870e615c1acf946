#pragma once
// A counted reference to an object that keeps its own count (an element of
// the tree). It reads like std::shared_ptr: copy, move, compare, test, reset.
// The count inside the object keeps an element at a few bytes, where a
// separate control block and a back reference for shared_from_this would
// double a small element's size.
#include <cstddef>
#include <utility>

namespace tolvar::xml {

// T provides static retain(T*), release(T*) and useCount(const T*).
template <typename T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(const Ref& other) noexcept : object_(other.object_) {
        if (object_) T::retain(object_);
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_) T::release(object_);
    }

    // Takes over a count already raised for the caller.
    static Ref adopt(T* object) noexcept {
        Ref ref;
        ref.object_ = object;
        return ref;
    }

    T* get() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    void reset() noexcept { Ref().swap(*this); }
    void swap(Ref& other) noexcept { std::swap(object_, other.object_); }
    long use_count() const noexcept { return object_ ? T::useCount(object_) : 0; }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.object_ == b.object_; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.object_ == nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace tolvar::xml
