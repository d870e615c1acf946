// Any datagram: decode never crashes, and what it accepts survives encoding
// unchanged.
#include <cstdlib>
#include <string_view>

#include "channel/message.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace tolvar::channel;
    const auto message = decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message) return 0;
    const auto again = decode(encode(*message));
    if (!again || !(*again == *message)) std::abort();
    return 0;
}
