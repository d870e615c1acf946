#pragma once
// Stored properties of a marquee: an ordered list of named values with the
// version they were written by. Older versions lack the values added later;
// those keep their defaults when loaded.
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "marquee/core/marquee_properties.h"

namespace tolvar::marquee {

struct StoredVersion {
    int major = 1;
    int minor = 2;
    friend auto operator<=>(const StoredVersion&, const StoredVersion&) = default;
};

constexpr StoredVersion kCurrentVersion{1, 2};

using PropertyValue = std::variant<long, std::string, FontDesc>;

class PropertyBag {
public:
    StoredVersion version = kCurrentVersion;
    std::vector<std::pair<std::string, PropertyValue>> entries;

    void put(std::string name, PropertyValue value);
    const PropertyValue* find(std::string_view name) const;
};

// Writes every property in the order stored files keep them.
PropertyBag saveProperties(const MarqueeProperties& properties);
// Reads what the bag's version holds; anything missing or of the wrong kind
// takes its default.
MarqueeProperties loadProperties(const PropertyBag& bag);

}  // namespace tolvar::marquee
