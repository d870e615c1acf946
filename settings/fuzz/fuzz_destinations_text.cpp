// The machine's destinations as the registry holds them, written by the
// console or by hand with tolvar-reg. None may crash; a list that parses
// keeps its bounds and reads back the same once written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/destinations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto destinations = tolvar::settings::parseDestinationsText(text);
    if (!destinations) return 0;
    if (destinations->size() > tolvar::settings::kMaxMachineDestinations) __builtin_trap();
    const auto again = tolvar::settings::parseDestinationsText(tolvar::settings::destinationsText(*destinations));
    if (!again || *again != *destinations) __builtin_trap();
    return 0;
}
