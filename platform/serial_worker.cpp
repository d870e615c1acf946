/*
 * A jthread takes posted tasks in order from a mutex-guarded deque and unlocks while each one
 * runs. done_ counts the finished tasks, and the first exception clears the queue, so later posts
 * still count in posted_ but never run.
 */
#include "platform/serial_worker.h"

#include <utility>

namespace tolvar {

SerialWorker::SerialWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(mutex_);
        tasks_.clear();
        // Stop is requested under the lock so the worker cannot check its wait predicate and then
        // miss the wake; the jthread's destructor then joins the task that is running.
        thread_.request_stop();
    }
    changed_.notify_all();
}

void SerialWorker::post(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        ++posted_;
        if (!failure_) tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void SerialWorker::waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ >= count || failure_; });
    // Example: task 3 threw; waitFor(2) returns, since tasks 1 and 2 ran, while waitFor(3) or more
    // rethrows.
    if (failure_ && failedTask_ <= count) std::rethrow_exception(failure_);
}

void SerialWorker::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !tasks_.empty() || stop.stop_requested(); });
        if (stop.stop_requested()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        std::exception_ptr thrown;
        try {
            task();
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        ++done_;
        if (thrown) {
            failure_ = thrown;
            failedTask_ = done_;
            tasks_.clear();
        }
        changed_.notify_all();
    }
}

}  // namespace tolvar
