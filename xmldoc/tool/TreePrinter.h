#pragma once
#include <string>

#include "xmldoc/TarnXmlDoc.h"

namespace TarnXml {

// The document for a person to read: the declaration, then each element on a
// line of its own, indented two spaces a level, with its attributes in order
// and its text; line breaks, tabs, quotes and other control characters are
// shown as escapes.
std::string describeTree(const TarnXmlDoc& doc);

}  // namespace TarnXml
