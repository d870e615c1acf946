// The byte stream a container keeps the control's properties in. A stream the
// reader accepts is written back to the same bag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/core/property_bag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto bag = tolvar::quillo::PropertyBag::fromBytes(input);
    if (!bag) return 0;
    const std::string written = bag->toBytes();
    const auto again = tolvar::quillo::PropertyBag::fromBytes(written);
    if (!again || again->toBytes() != written) std::abort();
    return 0;
}
