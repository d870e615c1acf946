#pragma once
#include <ostream>

#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::xml {

// Deeper levels are not indented further, so that the output of a deep tree
// grows with its size, not with the square of its depth.
inline constexpr std::size_t kMaxIndentLevel = 32;

// The document for a person to read: the declaration, then each element on a
// line of its own, indented two spaces a level (beyond kMaxIndentLevel the
// line starts with its level in brackets instead), with its attributes in
// order and its text; line breaks, tabs, quotes and other control characters
// are shown as escapes. Written as it goes, element by element.
void printTree(std::ostream& out, const TarnXmlDoc& doc);

}  // namespace tolvar::xml
