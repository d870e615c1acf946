#pragma once
// Pieces handed from one thread to another in order, with at most `capacity`
// waiting, so that a fast producer does not run far ahead of its taker.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvar {

template <typename T>
class HandOver {
public:
    explicit HandOver(std::size_t capacity) : capacity_(capacity) {}

    // Waits for room; false once the taker has stopped, the piece dropped.
    bool put(T piece) {
        std::unique_lock lock(mutex_);
        roomFreed_.wait(lock, [&] { return queue_.size() < capacity_ || stopped_; });
        if (stopped_) return false;
        queue_.push_back(std::move(piece));
        pieceAdded_.notify_one();
        return true;
    }
    // No more pieces; take() raises error, if any, after the pieces before it.
    void finish(std::exception_ptr error = nullptr) {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        error_ = std::move(error);
        pieceAdded_.notify_one();
    }
    // The next piece, once there is one; none after the last.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        pieceAdded_.wait(lock, [&] { return !queue_.empty() || finished_; });
        if (queue_.empty()) {
            if (error_) std::rethrow_exception(error_);
            return std::nullopt;
        }
        T piece = std::move(queue_.front());
        queue_.pop_front();
        roomFreed_.notify_one();
        return piece;
    }
    // The taker gives up: what waits is dropped and put() refuses from now on.
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
        roomFreed_.notify_one();
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable pieceAdded_;
    std::condition_variable roomFreed_;
    std::deque<T> queue_;
    bool finished_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace tolvar
