#pragma once
// Variables of this process's environment set for a while: each gets back
// its earlier value, or none, when this ends, so that a fixture leaves the
// run's own folders (run_folders.h) as it found them.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        for (auto earlier = saved_.rbegin(); earlier != saved_.rend(); ++earlier) {
            if (earlier->second) ::setenv(earlier->first.c_str(), earlier->second->c_str(), 1);
            else ::unsetenv(earlier->first.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    void save(const std::string& name) {
        for (const auto& [saved, value] : saved_)
            if (saved == name) return;
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tolvar::testing
