#pragma once
// One HTTP POST through libcurl, for the alerts that leave as posts: only http
// and https, no redirects, a try ends after its time-out or at once when the
// queue stops. The answer's first bytes are kept, for the test alert's report.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tolvar::monitor {

struct HttpAnswer {
    static constexpr std::size_t kKeptBody = 512;

    long status = 0;    // the HTTP status, 0 when none came
    std::string error;  // libcurl's, empty when an answer came
    std::string body;   // its first kKeptBody bytes
    bool ok() const { return error.empty() && status >= 200 && status < 300; }
    std::string describe() const { return error.empty() ? "HTTP " + std::to_string(status) : error; }
};

// libcurl's global set-up, before any thread posts: its first call is not safe from several threads.
void ensureCurlInitialised();

// headers: "Name: value" lines. cancelFd: a write to it ends the post.
HttpAnswer httpPost(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                    std::chrono::milliseconds timeout, int cancelFd);

}  // namespace tolvar::monitor
