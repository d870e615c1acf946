/*
 * Renders a document as readable text. The declaration's attributes come first, then every element
 * depth-first in document order, each on its own line. Each line is indented two spaces per level
 * and lists the element's attributes and its text, both quoted with escapes.
 */
#include "xmldoc/tool/TreePrinter.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace TarnXml {
namespace {

// CR, LF, tab, the quote and the backslash get C-style escapes. Other bytes below 0x20, and 0x7F,
// become \xHH. Bytes from 0x80 up pass through unchanged, so multibyte characters stay intact.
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
                // For example, byte 0x01 becomes \x01. These four characters and the terminator
                // fit in the 8-byte buffer.
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendAttributes(std::string& out, const AttributeMap& attributes) {
    for (const auto& [name, value] : attributes) {
        out += ' ';
        out += name;
        out += '=';
        appendQuoted(out, value);
    }
}

}  // namespace

std::string describeTree(const TarnXmlDoc& doc) {
    std::string out = "<?xml";
    appendAttributes(out, doc.attributes());
    out += " ?>\n";
    if (!doc.Root()) return out;
    // Each stack entry pairs an element with its depth, starting from the root at depth 0.
    std::vector<std::pair<const TarnXmlElement*, std::size_t>> stack{{doc.Root().get(), 0}};
    while (!stack.empty()) {
        const auto [element, depth] = stack.back();
        stack.pop_back();
        // Indentation is depth * 2 spaces, so an element at depth 3 gets 6.
        out.append(depth * 2, ' ');
        out += element->TagName.empty() ? "(no name)" : element->TagName;
        // attributes() can return null, and an element without it prints only its name and text.
        if (const AttributeMap* attributes = element->attributes()) appendAttributes(out, *attributes);
        if (!element->Text().empty()) {
            out += " text=";
            appendQuoted(out, element->Text());
        }
        out += '\n';
        const auto& children = element->children();
        // Children are pushed last to first, so the first child pops next and the output follows
        // document order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(it->get(), depth + 1);
    }
    return out;
}

}  // namespace TarnXml
