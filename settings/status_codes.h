#pragma once
// The HTTP status codes a check expects, as an administrator writes them:
// codes and ranges between commas ("200-299, 301"). Codes are 100 to 599.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::settings {

struct StatusRange {
    int first = 0, last = 0;
    bool operator==(const StatusRange&) const = default;
};

class ExpectedStatus {
public:
    // Any 2xx or 3xx: what a browser shows as the page.
    ExpectedStatus() : ranges_{{200, 399}} {}
    // nullopt for a text that is none (a word, a code outside 100 to 599, a range backwards, too many parts).
    static std::optional<ExpectedStatus> parse(std::string_view text);
    bool accepts(long code) const;
    // The canonical text ("200-299,301"), which parses to the same.
    std::string text() const;
    const std::vector<StatusRange>& ranges() const { return ranges_; }
    bool operator==(const ExpectedStatus&) const = default;

private:
    std::vector<StatusRange> ranges_;
};

}  // namespace tolvar::settings
