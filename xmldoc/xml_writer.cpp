#include "xmldoc/xml_writer.h"

#include <utility>
#include <vector>

#include "xmldoc/entities.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::xml {
namespace {

void writeStartLine(std::string& out, const TarnXmlElement& element, std::string_view lineEnd) {
    out += '<';
    out += element.TagName;
    element.forEachAttribute([&](std::string_view name, std::string_view value) {
        out += ' ';
        out += name;
        out += " = \"";
        appendEncoded(out, value);
        out += "\" ";
    });
    out += '>';
    appendEncoded(out, element.textView());
    out += lineEnd;
}

void writeEndLine(std::string& out, const TarnXmlElement& element, std::string_view lineEnd) {
    out += "</";
    out += element.TagName;
    out += '>';
    out += lineEnd;
}

}  // namespace

void writeDeclaration(std::string& out, const AttributeMap& attributes, std::string_view lineEnd) {
    out += "<?xml";
    for (const auto& [name, value] : attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
    }
    out += "?>";
    out += lineEnd;
}

// Depth-first with a stack of its own, so that deep trees cannot exhaust the
// call stack.
void writeElement(std::string& out, const TarnXmlElement& element, std::string_view lineEnd,
                  const std::function<void(std::string&)>& takeChunk) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<std::pair<const TarnXmlElement*, std::size_t>> stack;  // element, next child
    writeStartLine(out, element, lineEnd);
    stack.emplace_back(&element, 0);
    while (!stack.empty()) {
        if (takeChunk && out.size() >= kChunk) takeChunk(out);
        auto& [current, next] = stack.back();
        if (next == current->children().size()) {
            writeEndLine(out, *current, lineEnd);
            stack.pop_back();
            continue;
        }
        const TarnXmlElement& child = *current->children()[next++];
        writeStartLine(out, child, lineEnd);
        stack.emplace_back(&child, 0);
    }
}

}  // namespace tolvar::xml
