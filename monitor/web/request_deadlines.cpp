#include "monitor/web/request_deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace tolvar::web {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { run(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RequestDeadlines::arm(int socket) {
    bool wasIdle;
    {
        std::lock_guard lock(mutex_);
        wasIdle = due_.empty();
        due_[socket] = std::chrono::steady_clock::now() + limit_;
    }
    // Every deadline is as far off as the others were when set: the watch
    // needs waking only when it waits for none.
    if (wasIdle) changed_.notify_all();
}

void RequestDeadlines::disarm(int socket) {
    std::lock_guard lock(mutex_);
    due_.erase(socket);
}

void RequestDeadlines::run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto at = due_.begin(); at != due_.end();) {
            if (at->second <= now) {
                // The server's own thread of the connection sees the end and closes it.
                ::shutdown(at->first, SHUT_RDWR);
                at = due_.erase(at);
            } else {
                next = std::min(next, at->second);
                ++at;
            }
        }
        if (next == std::chrono::steady_clock::time_point::max()) changed_.wait(lock);
        else changed_.wait_until(lock, next);
    }
}

}  // namespace tolvar::web
