#pragma once
#include <string>
#include <string_view>

namespace TarnXml {

// Removes leading and trailing spaces (U+0020 only; tabs are ordinary).
std::string_view trimSpaces(std::string_view text);

}  // namespace TarnXml
