// The expected status codes of a check, as an administrator or a script
// writes them. None may crash; a text that parses reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/status_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto expected = tolvar::settings::ExpectedStatus::parse(text);
    if (!expected) return 0;
    for (const auto& range : expected->ranges())
        if (range.first < 100 || range.last > 599 || range.last < range.first) __builtin_trap();
    const auto again = tolvar::settings::ExpectedStatus::parse(expected->text());
    if (!again || !(*again == *expected)) __builtin_trap();
    return 0;
}
