// The supervisor decodes what any local account sends it: no input may crash
// it, and what it decodes encodes back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/supervisor_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    auto fields = tolvar::supervisor::decodeLine(line);
    if (!fields) return 0;
    const std::string again = tolvar::supervisor::encodeLine(*fields);
    if (tolvar::supervisor::decodeLine(std::string_view(again).substr(0, again.size() - 1)) != fields) std::abort();
    tolvar::supervisor::statusOfFields(*fields, 0);
    return 0;
}
