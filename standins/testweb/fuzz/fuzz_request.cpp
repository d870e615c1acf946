// Any request head: its end is found inside it, parsing never crashes, a
// parsed path holds no NUL, and its safe segments never climb out of the root.
#include <cstdlib>
#include <string_view>

#include "standins/testweb/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace tolvar::testweb;
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    const std::size_t end = requestHeadEnd(head);
    if (end != std::string_view::npos && (end > size || head[end - 1] != '\n')) std::abort();
    const auto request = parseRequestHead(head);
    if (!request) return 0;
    if (request->path.empty() || request->path.front() != '/' || request->path.find('\0') != std::string::npos) {
        std::abort();
    }
    if (const auto segments = safeSegments(request->path)) {
        for (const auto& segment : *segments) {
            if (segment.empty() || segment == "." || segment == ".." || segment.find('/') != std::string::npos) {
                std::abort();
            }
        }
    }
    queryValue(request->query, "ACTION");
    return 0;
}
