#pragma once
// The little of HTTP/1.x the test web server understands: the request line of
// a GET or HEAD, the path percent-decoded, the query kept as sent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::testweb {

// Longest request head (request line and headers) read before giving up.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;

struct HttpRequest {
    std::string method;  // "GET", "HEAD", ...
    std::string path;    // decoded, starts with "/"
    std::string query;   // after "?", not decoded
};

// Where the head in data ends: just after its blank line, whether that line
// ends in CR LF or in a bare LF, so that a malformed head is answered and not
// waited on; npos while no blank line has come.
std::size_t requestHeadEnd(std::string_view data);

// The request of a complete head (with or without its blank line); nullopt
// when a line of it does not end in CR LF, when it is not a well-formed
// origin-form request line, or when the path decodes to something that holds
// NUL.
std::optional<HttpRequest> parseRequestHead(std::string_view head);

// The decoded value of the first name=value pair whose name equals name
// without regard to ASCII case, as an ASP page reads Request("ACTION").
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

// The path split at "/" into its segments, without empty ones; nullopt when a
// segment is "." or "..".
std::optional<std::vector<std::string>> safeSegments(std::string_view path);

}  // namespace tolvar::testweb
