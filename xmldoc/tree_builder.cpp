#include "xmldoc/tree_builder.h"

#include "xmldoc/entities.h"
#include "platform/ascii_case.h"
#include "xmldoc/TarnXmlElement.h"
#include "xmldoc/clsTagString.h"

namespace tolvar::xml {
TreeBuilder::TreeBuilder(AttributeMap& declarationAttributes)
    : pool_(ElementPool::create()), declarationAttributes_(declarationAttributes), container_(newElement()) {
    open_.push_back({container_.get(), 0});
}

TreeBuilder::~TreeBuilder() {
    container_.reset();
    pool_->release();
}

ElementRef TreeBuilder::newElement() {
    return std::allocate_shared<TarnXmlElement>(PoolAllocator<TarnXmlElement>(pool_), TarnXmlElement::Key{}, pool_);
}

ElementRef TreeBuilder::newChild(std::string_view tagName, const TagAttributeMap& attributes) {
    auto element = newElement();
    element->TagName = tagName;
    if (!attributes.empty()) {
        auto map = std::allocate_shared<AttributeMap>(PoolAllocator<AttributeMap>(pool_), pool_);
        map->reserve(attributes.size());
        for (const auto& [name, value] : attributes) map->set(name, DecodeEntities(value));
        element->attributes_ = std::move(map);
    }
    open_.back().element->AppendChild(element);
    return element;
}

void TreeBuilder::feed(std::string_view text) {
    for (;;) {
        clsTagString& tag = tokenizer_;
        tag.InputString(text);
        OpenElement& current = open_.back();
        std::string& currentText = current.element->text_;
        switch (tag.TagType) {
        case NoTag:
            if (!currentText.empty()) currentText += "\r\n";
            currentText += tag.BeforeText;
            return;
        case StartTag: {
            currentText += tag.BeforeText;
            const auto child = newChild(tag.TagName, tag.TagAttr);
            open_.push_back({child.get(), 0});
            break;
        }
        case EndTag:
            currentText += tag.BeforeText;
            current.decodedUpTo = decodeInPlace(currentText, current.decodedUpTo);
            // An end tag that does not close the current element is ignored;
            // the container itself is never closed.
            if (open_.size() > 1 && tag.TagName == current.element->TagName) open_.pop_back();
            break;
        case EmptyElementTag:
            currentText += tag.BeforeText;
            newChild(tag.TagName, tag.TagAttr);
            break;
        case DeclarationTag:
            for (const auto& [name, value] : tag.TagAttr)
                declarationAttributes_.set(tolvar::asciiLower(name), std::string(value));
            break;
        }
        if (tag.AfterText.empty()) return;
        text = tag.AfterText;
    }
}

ElementRef singleTopLevelElement(const TreeBuilder& builder) {
    const auto& children = builder.container()->children();
    return children.size() == 1 ? children.front() : nullptr;
}

}  // namespace tolvar::xml
