#pragma once
// An answer of tolvar-web as its cores make it; the HTTP face only sends it.
#include <string>

namespace tolvar::web {

struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    int retryAfterSeconds = 0;  // none when 0
    bool operator==(const HttpAnswer&) const = default;
};

// The one answer for a path nobody serves and for a token nobody holds, so
// the two cannot be told apart.
inline HttpAnswer notFound() { return {404, "text/plain; charset=utf-8", "404 Not Found\n"}; }

}  // namespace tolvar::web
