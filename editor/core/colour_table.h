#pragma once
// The 15 colour slots as the registry value "XClr" keeps them (136 bytes):
// 15 text colours, 15 back colours (COLORREF), 15 underline bytes, padding.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::quillo {

constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

struct ColourTable {
    static constexpr std::size_t kSlots = 15;
    static constexpr std::size_t kSize = 136;

    std::array<std::uint32_t, kSlots> text{};
    std::array<std::uint32_t, kSlots> back{};
    std::array<bool, kSlots> underline{};

    static ColourTable defaults();
    std::string toBytes() const;
    static std::optional<ColourTable> fromBytes(std::string_view bytes);  // exactly 136 bytes

    bool operator==(const ColourTable&) const = default;
};

}  // namespace tolvar::quillo
