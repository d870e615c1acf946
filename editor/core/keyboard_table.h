#pragma once
// The keyboard table: accelerator entries of flags, key and command, stored
// as "XAccel" in 6 bytes each (flags, padding, 16-bit key, 16-bit command).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::quillo {

namespace accel_flag {
inline constexpr std::uint8_t kVirtualKey = 0x01;  // else the key is a character
inline constexpr std::uint8_t kShift = 0x04;
inline constexpr std::uint8_t kCtrl = 0x08;
inline constexpr std::uint8_t kAlt = 0x10;
}  // namespace accel_flag

struct AccelEntry {
    std::uint8_t flags = 0;
    std::uint16_t key = 0;
    std::uint16_t command = 0;

    bool operator==(const AccelEntry&) const = default;
};

// The 78 bindings the editor starts with.
const std::vector<AccelEntry>& defaultKeyboard();

std::string keyboardToBytes(const std::vector<AccelEntry>& table);
// Every whole 6-byte entry; nothing when the value holds none.
std::optional<std::vector<AccelEntry>> keyboardFromBytes(std::string_view bytes);

}  // namespace tolvar::quillo
