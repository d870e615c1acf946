// One reply line, as the engine hands it over: a parsed line has a code in
// 100..559 and its text is the line's tail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mail/core/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto reply = tolvar::mail::parseReplyLine(line);
    if (!reply) return 0;
    if (reply->code < 100 || reply->code > 559) std::abort();
    if (line.size() > 3 && line.substr(4) != reply->text) std::abort();
    if (line.size() <= 3 && (!reply->text.empty() || !reply->last)) std::abort();
    return 0;
}
