/*
 * Writes a readable form of a document to a stream. The declaration's attributes come first, then
 * every element depth-first in document order, one line each, with attributes and text quoted and
 * escaped. Indentation stops growing past kMaxIndentLevel levels, and deeper lines carry their
 * depth in brackets, so a line's size no longer grows with depth. Each line is built in one reused
 * string and written whole, and the walk stops as soon as the stream fails.
 */
#include "xmldoc/tools/tree_printer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::xml {
namespace {

// CR, LF, tab, the quote and the backslash get C-style escapes. Other bytes below 0x20, and 0x7F,
// become \xHH. Bytes from 0x80 up pass through, which keeps multibyte characters whole.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Names are written as they are; only the value is quoted and escaped.
void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += '=';
    appendQuoted(out, value);
}

}  // namespace

void printTree(std::ostream& out, const TarnXmlDoc& doc) {
    std::string line = "<?xml";
    for (const auto& [name, value] : doc.attributes()) appendAttribute(line, name, value);
    line += " ?>\n";
    out << line;
    if (!doc.Root()) return;
    std::vector<std::pair<const TarnXmlElement*, std::size_t>> stack{{doc.Root().get(), 0}};
    // Checking the stream each round stops the walk at the first failed write, such as a full
    // device, instead of building the rest.
    while (!stack.empty() && out) {
        const auto [element, depth] = stack.back();
        stack.pop_back();
        // Indentation is capped at kMaxIndentLevel levels; the tool test expects 64 spaces for
        // depth 59999 and 62 for depth 31.
        line.assign(std::min(depth, kMaxIndentLevel) * 2, ' ');
        // Past the cap, the depth is written in brackets, as in "[59999] e", so the level stays
        // readable.
        if (depth > kMaxIndentLevel) line += "[" + std::to_string(depth) + "] ";
        line += element->TagName.empty() ? "(no name)" : element->TagName;
        element->forEachAttribute([&](std::string_view name, std::string_view value) { appendAttribute(line, name, value); });
        if (!element->textView().empty()) {
            line += " text=";
            appendQuoted(line, element->textView());
        }
        line += '\n';
        out << line;
        const auto& children = element->children();
        // Children are pushed last to first, so the first child is printed next, in document
        // order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(it->get(), depth + 1);
    }
}

}  // namespace tolvar::xml
