/*
 * Test helpers that read and save a document as a string, catch a numbered error as one line of
 * text, list an element's attributes, and compare two trees.
 */
#pragma once
// Small helpers shared by the library's tests.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::xml::testing {

// Parses the string itself as the document (ByData), not as a path.
inline TarnXmlDoc readData(const std::string& xml) {
    TarnXmlDoc doc;
    doc.ReadDoc(xml, ByData);
    return doc;
}

// Besides returning the text, SaveDoc switches the document's DataType to ByData, which is why the
// document is taken by non-const reference.
inline std::string saveData(TarnXmlDoc& doc) {
    std::string text;
    doc.SaveDoc(ByData, text);
    return text;
}

// "number source: description" of what call raised, or "" when it raised nothing.
template <typename Call>
std::string errorOf(Call&& call) {
    // Only NumberedError is caught; any other exception still reaches the test.
    try {
        call();
    } catch (const tolvar::NumberedError& e) {
        return std::to_string(e.number()) + " " + e.source() + ": " + e.description();
    }
    return "";
}

// The list keeps the element's own order, so two trees with the same attributes in different
// orders compare unequal.
inline std::vector<std::pair<std::string, std::string>> attributesOf(const TarnXmlElement& element) {
    std::vector<std::pair<std::string, std::string>> list;
    element.forEachAttribute([&](std::string_view name, std::string_view value) { list.emplace_back(name, value); });
    return list;
}

// Two trees are equal when names, attributes in order, texts and children are.
inline bool sameTree(const TarnXmlElement& a, const TarnXmlElement& b, std::string* where = nullptr) {
    // An explicit stack instead of recursion keeps trees tens of thousands of levels deep from
    // exhausting the call stack.
    std::vector<std::pair<const TarnXmlElement*, const TarnXmlElement*>> stack{{&a, &b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (x->TagName != y->TagName || x->Text() != y->Text() || attributesOf(*x) != attributesOf(*y) ||
            x->Length() != y->Length()) {
            if (where) *where = "at <" + x->TagName + "> text {" + x->Text() + "} vs <" + y->TagName + "> text {" + y->Text() + "}";
            return false;
        }
        // Indexing y's children is in range because the lengths were checked equal above.
        for (std::size_t i = 0; i < x->children().size(); ++i)
            stack.emplace_back(x->children()[i].get(), y->children()[i].get());
    }
    return true;
}

}  // namespace tolvar::xml::testing
