#pragma once
// Names the system compares without regard to case (registry keys and values,
// service names, declaration attributes, MIME types) are ASCII in practice;
// folding ASCII letters only keeps the comparison independent of the locale.
#include <string>
#include <string_view>

namespace tolvar {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = asciiLower(c);
    return lower;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

}  // namespace tolvar
