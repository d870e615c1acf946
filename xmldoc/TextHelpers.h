#pragma once
#include <string>
#include <string_view>

namespace TarnXml {

// Removes leading and trailing spaces (U+0020 only; tabs are ordinary).
std::string_view trimSpaces(std::string_view text);

// Declaration attribute names are kept in lower case.
std::string lowerAscii(std::string_view text);

}  // namespace TarnXml
