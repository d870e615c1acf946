/*
 * Holds the editor's colour settings and converts them to and from a fixed-size little-endian byte
 * record. toBytes writes all text colours, then all background colours, then one byte per
 * underline flag and one trailing zero. fromBytes reads them back in the same order.
 */
#include "editor/core/colour_table.h"

#include "platform/little_endian.h"

namespace tolvar::quillo {

ColourTable ColourTable::defaults() {
    constexpr std::uint32_t white = rgb(255, 255, 255);
    return ColourTable{
        .text = {rgb(0, 0, 0), white, rgb(128, 0, 0), rgb(0, 128, 128), rgb(0, 0, 0),
                 rgb(0, 0, 255), rgb(0, 128, 0), rgb(128, 128, 0), rgb(0, 0, 0),
                 rgb(128, 0, 128), rgb(255, 0, 0), rgb(0, 0, 255), rgb(0, 128, 0),
                 rgb(0, 128, 255), rgb(0, 0, 0)},
        .back = {white, rgb(0, 0, 128), white, white, rgb(64, 255, 64), white, white, white,
                 rgb(255, 255, 0), white, white, white, white, white, white},
        .underline = {false, false, false, false, false, true, true, true, false, false, false,
                      false, false, false, false},
    };
}

std::string ColourTable::toBytes() const {
    std::string out;
    out.reserve(kSize);
    for (auto c : text) tolvar::appendLe32(out, c);
    for (auto c : back) tolvar::appendLe32(out, c);
    for (bool u : underline) tolvar::appendLe8(out, u ? 1 : 0);
    // With fifteen entries per array, as the defaults give, the record is 15 × 4 + 15 × 4 + 15 + 1
    // = 136 bytes, and this zero is the last of them.
    tolvar::appendLe8(out, 0);
    return out;
}

std::optional<ColourTable> ColourTable::fromBytes(std::string_view bytes) {
    // Any other length is rejected outright, and the trailing zero byte is never read back.
    if (bytes.size() != kSize) return std::nullopt;
    tolvar::LeReader in(bytes);
    ColourTable t;
    for (auto& c : t.text) c = *in.u32();
    for (auto& c : t.back) c = *in.u32();
    for (auto& u : t.underline) u = *in.u8() != 0;
    return t;
}

}  // namespace tolvar::quillo
