// The supervisor decodes what any local account sends it: no input may crash
// it, and what it decodes encodes back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/supervisor_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    auto fields = tolvar::services::decodeLine(line);
    if (!fields) return 0;
    const std::string again = tolvar::services::encodeLine(*fields);
    if (tolvar::services::decodeLine(std::string_view(again).substr(0, again.size() - 1)) != fields) std::abort();
    tolvar::services::statusOfFields(*fields, 0);
    return 0;
}
