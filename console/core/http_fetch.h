#pragma once
// One HTTP GET through libcurl with a request time-out. It blocks: the test
// window calls it off its own thread.
#include <chrono>
#include <string>

namespace tolvar::console {

struct HttpFetchResult {
    bool timedOut = false;  // no complete answer within the time-out
    long status = 0;        // the HTTP status when answered
    std::string body;       // at most kMaxHttpBody bytes
};

inline constexpr std::size_t kMaxHttpBody = 1 << 20;
inline constexpr long kHttpErrorNumber = 35750;

// Fetches url, waiting until the answer is in or timeout has passed. A server
// that cannot be reached, or a URL that is not one, raises a NumberedError
// whose description names the URL.
HttpFetchResult httpFetch(const std::string& url, std::chrono::milliseconds timeout);

}  // namespace tolvar::console
