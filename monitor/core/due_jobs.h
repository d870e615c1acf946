#pragma once
// The waiting of a queue whose jobs fall due at their own times (a retry
// waits its turn without holding up new work): the mail queue and the webhooks.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace tolvar::monitor {

// Waits, with lock held on entry and on return, until a job of jobs is due
// (its `due` has come) and takes the one due first; nullopt once stopping.
template <typename Job, typename Stopping>
std::optional<Job> takeDueJob(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                              std::deque<Job>& jobs, const Stopping& stopping) {
    while (!stopping) {
        if (jobs.empty()) {
            wake.wait(lock);
            continue;
        }
        auto next = std::min_element(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.due < b.due; });
        if (next->due > std::chrono::steady_clock::now()) {
            wake.wait_until(lock, next->due);
            continue;
        }
        Job job = std::move(*next);
        jobs.erase(next);
        return job;
    }
    return std::nullopt;
}

}  // namespace tolvar::monitor
