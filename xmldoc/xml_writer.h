#pragma once
// Writes the dialect: every element as a start line with its attributes and
// text, its children, and an end line. lineEnd follows every line: CR LF for
// files, nothing for text returned in a string and for the compact form.
#include <functional>
#include <string>
#include <string_view>

#include "xmldoc/attribute_map.h"
#include "xmldoc/TarnXml.h"

namespace tolvar::xml {

void writeDeclaration(std::string& out, const AttributeMap& attributes, std::string_view lineEnd);
// Appends the element and its subtree to out, or, when takeChunk is given,
// hands the text to it in pieces of some tens of kilobytes that end at line
// ends, so that a large tree is never held twice, as text and as the bytes
// written.
void writeElement(std::string& out, const TarnXmlElement& element, std::string_view lineEnd,
                  const std::function<void(std::string_view)>& takeChunk = {});

}  // namespace tolvar::xml
