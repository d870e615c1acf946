#pragma once
// How many distinct accesses and sessions the monitor reported for one
// application; distinct among the last 1000 identifiers counted.
#include <deque>
#include <string>
#include <unordered_set>

namespace tolvar::console {

class clsProgStatus {
public:
    static constexpr std::size_t kSetLimit = 1000;

    void AddAccess(const std::string& accId);
    void AddSession(const std::string& sessId);
    std::string TotalAccess() const;
    std::string TotalSession() const;

private:
    // Keys compare without regard to case, as collection keys do; the oldest goes first.
    class BoundedSet {
    public:
        bool add(const std::string& key);  // false when present
    private:
        std::deque<std::string> order_;
        std::unordered_set<std::string> keys_;
    };

    BoundedSet accesses_;
    BoundedSet sessions_;
    double totalAccess_ = 0;
    double totalSession_ = 0;
};

}  // namespace tolvar::console
