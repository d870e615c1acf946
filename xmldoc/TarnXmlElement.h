#pragma once
// An element of the tree: a tag name, ordered attributes, a text and ordered
// children, with a back reference to the element that holds it. Elements are
// shared: the tree and any caller that keeps a reference own them together,
// and the back reference does not keep the parent alive.
//
// An element read from a file lives in its read's pool (element_pool.h), and
// so do its text and attributes, as compact views. Text() makes a string of
// its own on first use and TagAttributes() a map of its own, so that what the
// caller holds stays valid and editable; the writer reads the views instead.
// A tree and the references to its elements are used from one thread at a
// time: handing a tree to another thread is fine, sharing it is not.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "xmldoc/TarnXml.h"
#include "xmldoc/attribute_map.h"
#include "xmldoc/variants.h"

namespace tolvar::xml {

class ElementPool;
class PooledAttributes;
class PooledText;

class TarnXmlElement {
public:
    static ElementRef Create();
    TarnXmlElement(const TarnXmlElement&) = delete;
    TarnXmlElement& operator=(const TarnXmlElement&) = delete;

    std::string TagName;

    // A document carried for the element's user, created on first read. Part
    // of the element's interface that its users expect; nothing in this tree
    // reads it.
    std::shared_ptr<TarnXmlDoc> DicData();
    void SetDicData(std::shared_ptr<TarnXmlDoc> doc);

    std::string GetAttribute(std::string_view AttrName, std::string_view DefaultValue = {}) const;
    void SetAttribute(std::string_view AttrName, TextValue vNewValue);
    void RemoveAttribute(std::string_view AttrName);

    ElementRef GetChildren(const ChildIndex& Index) const;        // none when absent
    ElementRef SetChildren(const ChildIndex& Index, ElementRef elementObj);
    ElementRef RemoveChild(std::int32_t Index);                   // error 9 outside 1..Length
    ElementRef RemoveChild(const ChildIndex& Index);              // a position; a name is error 13
    ElementRef RemoveChild(const ElementRef& elementObj);         // that very child, or none
    void RemoveAllChild();
    void AppendChild(ElementRef elementObj);
    bool Exists(const ChildIndex& Index) const;

    ElementRef Parent() const;  // none once the parent is gone
    void SetParent(const ElementRef& parent) { linkParent(parent.get()); }

    const std::string& Text() const;
    void SetText(std::string text);

    std::int32_t Length() const { return static_cast<std::int32_t>(childCount_); }

    // The attribute map itself: changes through it change the element.
    std::shared_ptr<AttributeMap> TagAttributes();
    void SetTagAttributes(std::shared_ptr<AttributeMap> attributes);

    // The element and its subtree in the compact form, and back: setting it to
    // another element's value makes a deep copy.
    std::string value() const;
    void SetValue(std::string_view xml);

    std::span<const ElementRef> children() const { return {children_, childCount_}; }
    // The text and the attributes as they are, without making strings of them.
    std::string_view textView() const;
    template <typename Visit>  // visit(std::string_view name, std::string_view value), in order
    void forEachAttribute(Visit&& visit) const;

    // The count that ElementRef keeps.
    static void retain(TarnXmlElement* element) noexcept { ++element->strong_; }
    static void release(TarnXmlElement* element) noexcept {
        if (--element->strong_ == 0) disposeTree(element);
    }
    static long useCount(const TarnXmlElement* element) noexcept { return element->strong_; }

private:
    friend class TreeBuilder;
    friend class WalkAhead;

    explicit TarnXmlElement(ElementPool* pool) : pool_(pool) {}
    ~TarnXmlElement();
    static ElementRef createIn(ElementPool& pool);

    // Teardown: dispose() empties an element whose last reference went; its
    // memory goes when the children that point back at it are gone as well.
    static void disposeTree(TarnXmlElement* first) noexcept;
    void dispose() noexcept;
    static void releaseMemory(TarnXmlElement* element) noexcept;

    void linkParent(TarnXmlElement* parent) noexcept;
    std::ptrdiff_t positionOf(const ChildIndex& Index) const;  // 0-based, -1 when absent
    void growChildren();
    AttributeMap& ownAttributes();  // the pooled ones become a map of its own first
    void adoptPooledText(const PooledText* text) noexcept;
    void adoptPooledAttributes(const PooledAttributes* attributes) noexcept { pooledAttributes_ = attributes; }

    // Plain counts: a tree is used from one thread at a time, and counting
    // with atomics made tearing a large tree down cost as much as reading it.
    std::uint32_t strong_ = 1;
    std::uint32_t weak_ = 1;             // children pointing back, plus one while strong_ > 0
    ElementPool* pool_;                  // where this element lives, or none for the heap
    TarnXmlElement* parent_ = nullptr;   // holds a weak count on it
    // The text and attributes as read, until the element has its own.
    const PooledText* pooledText_ = nullptr;
    const PooledAttributes* pooledAttributes_ = nullptr;
    ElementRef* children_ = nullptr;  // in the pool, or on the heap for a heap element
    std::uint32_t childCount_ = 0;
    std::uint32_t childCapacity_ = 0;

    // What few elements have, kept apart so that a read element stays small.
    struct Extras {
        std::optional<std::string> text;           // the text, once it is its own
        std::shared_ptr<AttributeMap> attributes;  // set once they are not pooled
        std::optional<std::shared_ptr<TarnXmlDoc>> dicData;
    };
    Extras& extras() const;  // made on first use
    const std::string* ownText() const { return extras_ && extras_->text ? &*extras_->text : nullptr; }
    AttributeMap* ownAttributeMap() const { return extras_ ? extras_->attributes.get() : nullptr; }
    mutable std::unique_ptr<Extras> extras_;
};

}  // namespace tolvar::xml

#include "xmldoc/pooled_text.h"

namespace tolvar::xml {

template <typename Visit>
void TarnXmlElement::forEachAttribute(Visit&& visit) const {
    if (const AttributeMap* own = ownAttributeMap()) {
        for (const auto& [name, value] : *own) visit(std::string_view(name), std::string_view(value));
    } else if (pooledAttributes_) {
        pooledAttributes_->forEach(visit);
    }
}

}  // namespace tolvar::xml
