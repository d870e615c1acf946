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
// Whenever out has grown past a few tens of kilobytes, at the end of a line,
// takeChunk (when given) is handed out to empty it: a large tree is then
// never held twice, as text and as the bytes written.
void writeElement(std::string& out, const TarnXmlElement& element, std::string_view lineEnd,
                  const std::function<void(std::string&)>& takeChunk = {});

}  // namespace tolvar::xml
