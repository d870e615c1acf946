#pragma once
// Builds the element tree from strings fed one after the other (the lines of
// a file, or one whole text), keeping a cursor on the current element.
#include <cstddef>
#include <string_view>
#include <vector>

#include "xmldoc/attribute_map.h"
#include "xmldoc/TarnXml.h"
#include "xmldoc/clsTagString.h"
#include "xmldoc/element_pool.h"

namespace tolvar::xml {

class TreeBuilder {
public:
    // Declaration attributes go to declarationAttributes, names lower-cased.
    explicit TreeBuilder(AttributeMap& declarationAttributes);
    ~TreeBuilder();
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;
    void feed(std::string_view text);
    // The hidden parse container: empty tag name, the top-level elements as
    // its children and the text found outside them.
    const ElementRef& container() const { return container_; }

private:
    struct OpenElement {
        TarnXmlElement* element;
        std::size_t decodedUpTo;  // see decodeInPlace
    };

    ElementRef newElement();
    ElementRef newChild(std::string_view tagName, const TagAttributeMap& attributes);

    ElementPool* pool_;  // the elements read, shared with them; see element_pool.h
    AttributeMap& declarationAttributes_;
    ElementRef container_;
    std::vector<OpenElement> open_;  // open_.back() is the current element
    clsTagString tokenizer_;         // reused, so that its buffers are too
};

// The one top-level element of what the builder read, or none.
ElementRef singleTopLevelElement(const TreeBuilder& builder);

}  // namespace tolvar::xml
