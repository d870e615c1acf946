#pragma once
// Log lines written from the engine's threads, recorded for a test.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::monitor::testing {

struct LogLines {
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> lines;  // text, error
    void add(const std::string& text, bool error) {
        std::lock_guard lock(mutex);
        lines.emplace_back(text, error);
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
};

}  // namespace tolvar::monitor::testing
