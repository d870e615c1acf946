#pragma once
// Reading the settings document's values as the console reads them: elements
// that must exist, and numbers stored as text.
#include <cstdint>
#include <string>
#include <string_view>

#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {

// The child, or error 91 when it is missing.
tolvar::xml::ElementRef requireChild(const tolvar::xml::ElementRef& parent, const tolvar::xml::ChildIndex& index);
// The text of a chain of children ("Basic", "Name"); error 91 when one is missing.
std::string childText(const tolvar::xml::ElementRef& parent, std::initializer_list<tolvar::xml::ChildIndex> path);
void setChildText(const tolvar::xml::ElementRef& parent, std::initializer_list<tolvar::xml::ChildIndex> path,
                  std::string text);

// A decimal number, spaces around it allowed; error 13 otherwise (an empty text too).
double toNumber(std::string_view text);
// A number rounded half to even into 32 bits; error 6 when it does not fit.
std::int32_t toInteger(std::string_view text);
std::int32_t roundToInteger(double value);
// A single-precision number in its shortest text ("1200", "1234.5").
std::string singleText(double value);

// The attribute "Id" of an application, read with the default "0".
std::int32_t applicationId(const tolvar::xml::ElementRef& application);

}  // namespace tolvar::settings
