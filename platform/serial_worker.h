#pragma once
// A second thread that runs the tasks given to it one after the other, in
// the order given, while the caller goes on: large conversions overlap with
// the work of the caller on the pieces already converted.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvar {

class SerialWorker {
public:
    SerialWorker();
    // Drops the tasks not yet begun and waits for the one running. Tasks may
    // refer to the caller's locals: declare the worker after them.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> task);
    // Waits until the first `count` tasks posted have run, and rethrows what
    // one of them threw. The tasks after one that threw are skipped.
    void waitFor(std::size_t count);
    void waitForAll() { waitFor(posted_); }

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::size_t posted_ = 0;
    std::size_t done_ = 0;
    std::exception_ptr failure_;
    std::size_t failedTask_ = 0;  // the count of tasks run when one threw, itself included
    std::jthread thread_;  // last: it stops before the members it uses go
};

}  // namespace tolvar
