#pragma once
// Builds the element tree from strings fed one after the other (the lines of
// a file, or one whole text), keeping a cursor on the current element.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xmldoc/attribute_map.h"
#include "xmldoc/TarnXml.h"
#include "xmldoc/clsTagString.h"
#include "xmldoc/element_pool.h"
#include "xmldoc/tokenized_text.h"

namespace tolvar::xml {

class TreeBuilder {
public:
    // Declaration attributes go to declarationAttributes, names lower-cased.
    explicit TreeBuilder(AttributeMap& declarationAttributes);
    ~TreeBuilder();
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;
    // A text taken as one line: tokenized and built as it goes.
    void feed(std::string_view text);
    // A file's text tokenized ahead.
    void build(const TokenizedText& text);
    // The hidden parse container: empty tag name, the top-level elements as
    // its children and the text found outside them. The texts of elements
    // still open are stored when it is first asked for; feed no more then.
    const ElementRef& container();

private:
    // An element's text grows here while it is open, and goes to the pool in
    // one piece when it closes.
    struct OpenElement {
        TarnXmlElement* element;
        std::string text;
        std::size_t decodedUpTo = 0;  // see decodeInPlace
    };

    void take(TagTypes type, std::string_view before, std::string_view name, TagAttributeList attributes);
    ElementRef newChild(std::string_view tagName, TagAttributeList attributes);
    void close(OpenElement& open);

    ElementPool* pool_;  // the elements read, shared with them; see element_pool.h
    AttributeMap& declarationAttributes_;
    ElementRef container_;
    std::vector<OpenElement> open_;  // open_.back() is the current element
    std::size_t openDepth_ = 0;      // open_[0, openDepth_) are open; the rest keep their buffers
    clsTagString tokenizer_;         // reused, so that its buffers are too
};

// The one top-level element of what the builder read, or none.
ElementRef singleTopLevelElement(TreeBuilder& builder);

}  // namespace tolvar::xml
