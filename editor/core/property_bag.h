#pragma once
// The control's plain properties as a container persists them: named values
// in a fixed order, kept as a byte stream or handed to the host's own store.
// Colours, word lists and the keyboard are not part of it; they live under
// the control's registry key.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvar::quillo {

// A value: a flag, a whole number, a real number or UTF-8 text.
using BagValue = std::variant<bool, std::int32_t, double, std::string>;

class PropertyBag {
public:
    // Replaces the value of a name already present, else appends it.
    void write(std::string_view name, BagValue value);
    const BagValue* read(std::string_view name) const;

    struct Entry {
        std::string name;
        BagValue value;
        bool operator==(const Entry&) const = default;
    };
    const std::vector<Entry>& entries() const { return entries_; }

    // The stream: "QPB1", a 32-bit entry count, then per entry a 16-bit name
    // length, the name, a type byte (0 flag, 1 number, 2 real, 3 text) and
    // the value (1, 4 or 8 bytes, or a 32-bit length and the text).
    // Little-endian throughout.
    std::string toBytes() const;
    // Nothing when the stream is damaged in any way: a host then keeps the
    // control's current values rather than half of a stream.
    static std::optional<PropertyBag> fromBytes(std::string_view bytes);

    bool operator==(const PropertyBag&) const = default;

private:
    std::vector<Entry> entries_;
};

// The size of the control, then its properties, in the order they are saved.
inline constexpr std::string_view kExtentX = "_cx";
inline constexpr std::string_view kExtentY = "_cy";
std::span<const std::string_view> persistedPropertyNames();

}  // namespace tolvar::quillo
