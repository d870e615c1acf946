/*
 * Converts MarqueeProperties to and from a PropertyBag through a single Exchange walk. With an
 * output bag, each field is converted to its stored kind and appended. With an input bag, each
 * name is looked up and copied back only if it is found with the matching kind. Version gates
 * decide which names the walk visits, so loading an older bag skips the later values and leaves
 * their defaults.
 */
#include "marquee/core/property_bag.h"

#include <string>

namespace tolvar::marquee {
namespace {

// Bags of version 1.1 or later hold Font4 and Font5; version 1.2 or later also holds BackColor and
// Text.
constexpr StoredVersion kFirstWithFonts4And5{1, 1};
constexpr StoredVersion kFirstWithColorAndText{1, 2};

// One walk over the properties serves both saving and loading, so the two
// can never disagree on names or order.
class Exchange {
public:
    Exchange(PropertyBag* out, const PropertyBag* in) : out_(out), in_(in) {}

    template <typename T>
    void value(const char* name, T& field) {
        // A non-null out_ selects saving; otherwise in_ must be non-null, since it is dereferenced
        // without a check.
        if (out_) {
            out_->put(name, toStored(field));
            return;
        }
        const PropertyValue* stored = in_->find(name);
        if (!stored) return;
        using Stored = decltype(toStored(field));
        // Only the variant alternative that toStored would produce is accepted, so a string stored
        // under "Direction" leaves the default. Longs are cast back to the field type, which
        // narrows TickIncrement and TickTime to short.
        if (const auto* v = std::get_if<Stored>(stored)) field = static_cast<T>(*v);
    }

private:
    static long toStored(long v) { return v; }
    static long toStored(short v) { return v; }
    static long toStored(OleColor v) { return static_cast<long>(v); }
    static std::string toStored(const std::string& v) { return v; }
    static FontDesc toStored(const FontDesc& v) { return v; }

    PropertyBag* out_;
    const PropertyBag* in_;
};

void exchange(Exchange& px, MarqueeProperties& p, StoredVersion version) {
    px.value("ForeColor", p.ForeColor);
    px.value("Font", p.Font);
    px.value("Direction", p.Direction);
    px.value("TickIncrement", p.TickIncrement);
    px.value("Frame", p.Frame);
    px.value("TickTime", p.TickTime);
    // Picture1 to Picture9 map to array indices 0 to 8.
    for (int i = 0; i < 9; ++i) px.value(("Picture" + std::to_string(i + 1)).c_str(), p.Picture[i]);
    px.value("Justification", p.Justification);
    // Headings 1-3 are stored as Font1 to Font3, separate from the main "Font" written earlier.
    for (int i = 0; i < 3; ++i) px.value(("Font" + std::to_string(i + 1)).c_str(), p.Heading[i]);
    if (version >= kFirstWithFonts4And5) {
        px.value("Font4", p.Heading[3]);
        px.value("Font5", p.Heading[4]);
    }
    if (version >= kFirstWithColorAndText) {
        px.value("BackColor", p.BackColor);
        px.value("Text", p.Text);
    }
}

}  // namespace

void PropertyBag::put(std::string name, PropertyValue value) {
    // put appends without replacing, so a duplicate name stays in the list and find returns its
    // first entry.
    entries.emplace_back(std::move(name), std::move(value));
}

const PropertyValue* PropertyBag::find(std::string_view name) const {
    for (const auto& [key, value] : entries)
        if (key == name) return &value;
    return nullptr;
}

PropertyBag saveProperties(const MarqueeProperties& properties) {
    PropertyBag bag;
    // The walk takes a non-const reference, so saving works on a copy and the caller's properties
    // are left untouched.
    MarqueeProperties copy = properties;
    Exchange px(&bag, nullptr);
    // A new bag starts at kCurrentVersion, so a save visits every gated value.
    exchange(px, copy, bag.version);
    return bag;
}

MarqueeProperties loadProperties(const PropertyBag& bag) {
    MarqueeProperties properties;
    Exchange px(nullptr, &bag);
    exchange(px, properties, bag.version);
    return properties;
}

}  // namespace tolvar::marquee
