#pragma once
// Events that each deserve a journal line, said in one line with their count
// at most once per interval, so that a flood of them cannot fill the journal:
// the first at once, the next ones with the first event after the interval.
#include <chrono>
#include <cstddef>

namespace tolvar::monitor {

class CountedLines {
public:
    explicit CountedLines(std::chrono::steady_clock::duration interval = std::chrono::minutes(1)) : interval_(interval) {}

    // Counts one more; the count to journal now (the events since the last line), or 0.
    std::size_t add(std::chrono::steady_clock::time_point now) {
        ++unsaid_;
        if (saidOnce_ && now - lastLine_ < interval_) return 0;
        saidOnce_ = true;
        lastLine_ = now;
        const std::size_t said = unsaid_;
        unsaid_ = 0;
        return said;
    }

private:
    std::chrono::steady_clock::duration interval_;
    std::size_t unsaid_ = 0;
    bool saidOnce_ = false;
    std::chrono::steady_clock::time_point lastLine_{};
};

}  // namespace tolvar::monitor
