#pragma once
// Writes the dialect: every element as a start line with its attributes and
// text, its children, and an end line. lineEnd follows every line: CR LF for
// files, nothing for text returned in a string and for the compact form.
#include <string>
#include <string_view>

#include "xmldoc/attribute_map.h"
#include "xmldoc/TarnXml.h"

namespace tolvar::xml {

void writeDeclaration(std::string& out, const AttributeMap& attributes, std::string_view lineEnd);
void writeElement(std::string& out, const TarnXmlElement& element, std::string_view lineEnd);

}  // namespace tolvar::xml
