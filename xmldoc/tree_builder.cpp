/*
 * Turns a stream of tag tokens into an element tree under a hidden container element, creating
 * every element in a pool the builder holds. take handles one token: it keeps open elements on a
 * stack (open_[0, openDepth_)) whose level buffers gather each element's text, and close moves a
 * finished buffer into the pool or the element. Tokens come either from feed's own tokenizer or
 * from an already tokenized text. container() closes every level still open, so it ends the build
 * and must come after all input.
 */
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
    // The container is level 0, so take always has a current element, and text outside the
    // top-level elements gathers in the container's buffer.
    open_.push_back({container_.get(), {}, 0});
    openDepth_ = 1;
}

TreeBuilder::~TreeBuilder() {
    // The builder's reference to the container is dropped before its hold on the pool is given
    // back.
    container_.reset();
    pool_->release();
}

const ElementRef& TreeBuilder::container() {
    while (openDepth_ > 0) close(open_[--openDepth_]);
    pool_->recordingDone();
    return container_;
}

void TreeBuilder::close(OpenElement& open) {
    if (!open.text.empty()) {
        // When the pool does not take the text (store returns null), the element is given the
        // string instead.
        if (const PooledText* text = PooledText::store(*pool_, open.text))
            open.element->adoptPooledText(text);
        else
            open.element->SetText(std::move(open.text));
    }
    // Emptied rather than dropped: a moved-from string has no set value, and each level above
    // openDepth_ must start empty when it is reused.
    open.text.clear();
}

// The child goes under the current element; the caller decides whether it also becomes the current
// element.
ElementRef TreeBuilder::newChild(std::string_view tagName, TagAttributeList attributes) {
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
    forEachTag(tokenizer_, text, [&](const clsTagString& tag) {
        // Every tag is passed straight on, so the tree grows as the text is read.
        take(tag.TagType, tag.BeforeText, tag.TagName, tag.TagAttr.entries());
    });
}

void TreeBuilder::build(const TokenizedText& text) {
    text.forEachTag([&](TagTypes type, std::string_view before, std::string_view name, TagAttributeList attributes) {
        take(type, before, name, attributes);
    });
}

void TreeBuilder::take(TagTypes type, std::string_view before, std::string_view name, TagAttributeList attributes) {
    OpenElement& current = open_[openDepth_ - 1];
    std::string& currentText = current.text;
    switch (type) {
    case NoTag:
        // What is left of a line: the line break between lines is part of the text.
        if (!currentText.empty()) currentText += "\r\n";
        currentText += before;
        break;
    case StartTag: {
        // Text before a start tag belongs to the parent, so mixed content is joined in the
        // parent's buffer.
        currentText += before;
        ElementRef child = newChild(name, attributes);
        // The buffers of closed levels are kept for the next element opened there.
        if (openDepth_ == open_.size()) open_.emplace_back();
        // The reference is taken after emplace_back, which may move the entries; current is not
        // used past this point.
        OpenElement& opened = open_[openDepth_++];
        opened.element = child.get();
        opened.decodedUpTo = 0;
        break;
    }
    case EndTag:
        // Fast path, for example "<a>x&amp;y</a>": nothing gathered yet, not the container, and
        // the name matches the current element (case-sensitive).
        if (currentText.empty() && openDepth_ > 1 && name == current.element->TagName) {
            // The usual case, a text whole before its own end tag: decoded
            // straight into the pool, without growing a string first.
            if (!before.empty()) {
                if (const PooledText* text = PooledText::storeDecoded(*pool_, before))
                    current.element->adoptPooledText(text);
                else
                    current.element->SetText(DecodeEntities(before));
            }
            // Popped without close, since this level's buffer is empty.
            --openDepth_;
            break;
        }
        currentText += before;
        // The returned position is kept and passed back the next time this level's text is
        // decoded.
        current.decodedUpTo = decodeInPlace(currentText, current.decodedUpTo);
        // An end tag that does not close the current element is ignored;
        // the container itself is never closed.
        if (openDepth_ > 1 && name == current.element->TagName) close(open_[--openDepth_]);
        break;
    case EmptyElementTag:
        currentText += before;
        // Not pushed: an empty element takes no text, so the text that follows it stays with the
        // parent.
        newChild(name, attributes);
        break;
    case DeclarationTag:
        for (const auto& [attributeName, value] : attributes)
            declarationAttributes_.set(tolvar::asciiLower(attributeName), std::string(value));
        break;
    }
}

ElementRef singleTopLevelElement(TreeBuilder& builder) {
    // Calling container() finishes the build; zero or several top-level elements give null.
    const auto children = builder.container()->children();
    return children.size() == 1 ? children.front() : nullptr;
}

}  // namespace tolvar::xml
