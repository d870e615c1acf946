/*
 * Converts the settings XML's elements and texts into values the way the console reads them.
 * Element access walks a chain of required children and raises objectNotSet at the first one
 * missing. Numbers are parsed from trimmed text, with typeMismatch when the text is not a finite
 * decimal. Integers are rounded into 32 bits, with overflow otherwise; toInteger is toNumber
 * followed by roundToInteger.
 */
#include "settings/settings_values.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "settings/settings_errors.h"

namespace tolvar::settings {

tolvar::xml::ElementRef requireChild(const tolvar::xml::ElementRef& parent, const tolvar::xml::ChildIndex& index) {
    if (!parent) throw objectNotSet();
    auto child = parent->GetChildren(index);
    if (!child) throw objectNotSet();
    return child;
}

namespace {

tolvar::xml::ElementRef walk(const tolvar::xml::ElementRef& parent, std::initializer_list<tolvar::xml::ChildIndex> path) {
    tolvar::xml::ElementRef at = parent;
    // Each step requires the element before it to exist, so a null parent also raises
    // objectNotSet.
    for (const auto& index : path) at = requireChild(at, index);
    return at;
}

}  // namespace

std::string childText(const tolvar::xml::ElementRef& parent, std::initializer_list<tolvar::xml::ChildIndex> path) {
    return walk(parent, path)->Text();
}

void setChildText(const tolvar::xml::ElementRef& parent, std::initializer_list<tolvar::xml::ChildIndex> path,
                  std::string text) {
    walk(parent, path)->SetText(std::move(text));
}

double toNumber(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    // from_chars rejects a leading '+', so one is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text like "5s" stops from_chars early, and a parsed inf or nan is refused as not finite.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw typeMismatch();
    }
    return value;
}

std::int32_t toInteger(std::string_view text) { return roundToInteger(toNumber(text)); }

std::int32_t roundToInteger(double value) {
    double rounded = std::nearbyint(value);  // the default mode rounds half to even
    // 2147483647.5 rounds to the even 2147483648 and overflows, while 2147483646.5 rounds to
    // 2147483646 and fits.
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max()) {
        throw overflow();
    }
    return static_cast<std::int32_t>(rounded);
}

std::string singleText(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    // If to_chars fails, the result is an empty string.
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::int32_t applicationId(const tolvar::xml::ElementRef& application) {
    if (!application) throw objectNotSet();
    // A missing Id reads as "0", giving 0.
    return toInteger(application->GetAttribute("Id", "0"));
}

}  // namespace tolvar::settings
