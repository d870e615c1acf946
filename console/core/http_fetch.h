#pragma once
// One HTTP GET through libcurl that lets the caller's events run while it
// waits, as the test window's synchronous fetch with a request time-out.
#include <chrono>
#include <functional>
#include <string>

namespace tolvar::console {

struct HttpFetchResult {
    bool timedOut = false;  // no complete answer within the time-out
    long status = 0;        // the HTTP status when answered
    std::string body;       // at most kMaxHttpBody bytes
};

inline constexpr std::size_t kMaxHttpBody = 1 << 20;
inline constexpr long kHttpErrorNumber = 35750;

// Fetches url, calling whileWaiting about every 10 ms until the answer is in
// or timeout has passed. A server that cannot be reached, or a URL that is
// not one, raises a NumberedError whose description names the URL.
HttpFetchResult httpFetch(const std::string& url, std::chrono::milliseconds timeout,
                          const std::function<void()>& whileWaiting);

}  // namespace tolvar::console
