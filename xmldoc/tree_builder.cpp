#include "xmldoc/tree_builder.h"

#include "platform/ascii_case.h"
#include "xmldoc/TarnXmlElement.h"
#include "xmldoc/clsTagString.h"
#include "xmldoc/element_pool.h"
#include "xmldoc/entities.h"
#include "xmldoc/pooled_text.h"

namespace tolvar::xml {

TreeBuilder::TreeBuilder(AttributeMap& declarationAttributes)
    : pool_(ElementPool::create()),
      declarationAttributes_(declarationAttributes),
      container_(TarnXmlElement::createIn(*pool_)) {
    open_.push_back({container_.get(), {}, 0});
    openDepth_ = 1;
}

TreeBuilder::~TreeBuilder() {
    container_.reset();
    pool_->release();
}

const ElementRef& TreeBuilder::container() {
    while (openDepth_ > 0) close(open_[--openDepth_]);
    return container_;
}

void TreeBuilder::close(OpenElement& open) {
    if (!open.text.empty()) {
        if (const PooledText* text = PooledText::store(*pool_, open.text))
            open.element->adoptPooledText(text);
        else
            open.element->SetText(std::move(open.text));
    }
    open.text.clear();
}

ElementRef TreeBuilder::newChild(std::string_view tagName, const TagAttributeMap& attributes) {
    ElementRef element = TarnXmlElement::createIn(*pool_);
    element->TagName = tagName;
    if (!attributes.empty()) {
        if (const PooledAttributes* pooled = PooledAttributes::store(*pool_, attributes)) {
            element->adoptPooledAttributes(pooled);
        } else {
            // Many attributes (hostile input): a map with an index.
            AttributeMap& map = element->ownAttributes();
            map.reserve(attributes.size());
            for (const auto& [name, value] : attributes) map.set(name, DecodeEntities(value));
        }
    }
    open_[openDepth_ - 1].element->AppendChild(element);
    return element;
}

void TreeBuilder::feed(std::string_view text) {
    for (;;) {
        clsTagString& tag = tokenizer_;
        tag.InputString(text);
        OpenElement& current = open_[openDepth_ - 1];
        std::string& currentText = current.text;
        switch (tag.TagType) {
        case NoTag:
            if (!currentText.empty()) currentText += "\r\n";
            currentText += tag.BeforeText;
            return;
        case StartTag: {
            currentText += tag.BeforeText;
            ElementRef child = newChild(tag.TagName, tag.TagAttr);
            // The buffers of closed levels are kept for the next element opened there.
            if (openDepth_ == open_.size()) open_.emplace_back();
            OpenElement& opened = open_[openDepth_++];
            opened.element = child.get();
            opened.decodedUpTo = 0;
            break;
        }
        case EndTag:
            currentText += tag.BeforeText;
            current.decodedUpTo = decodeInPlace(currentText, current.decodedUpTo);
            // An end tag that does not close the current element is ignored;
            // the container itself is never closed.
            if (openDepth_ > 1 && tag.TagName == current.element->TagName) close(open_[--openDepth_]);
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

ElementRef singleTopLevelElement(TreeBuilder& builder) {
    const auto children = builder.container()->children();
    return children.size() == 1 ? children.front() : nullptr;
}

}  // namespace tolvar::xml
