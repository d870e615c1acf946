#pragma once
// An element of the tree: a tag name, ordered attributes, a text and ordered
// children, with a back reference to the element that holds it. Elements are
// shared: the tree and any caller that keeps a reference own them together.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xmldoc/attribute_map.h"
#include "xmldoc/element_pool.h"
#include "xmldoc/TarnXml.h"
#include "xmldoc/variants.h"

namespace tolvar::xml {

class TarnXmlElement : public std::enable_shared_from_this<TarnXmlElement> {
    struct Key {
        explicit Key() = default;
    };

public:
    using ElementList = std::vector<ElementRef, PoolAllocator<ElementRef>>;

    static ElementRef Create();
    explicit TarnXmlElement(Key) {}
    TarnXmlElement(Key, ElementPool* pool) : children_(PoolAllocator<ElementRef>(pool)) {}
    ~TarnXmlElement();
    TarnXmlElement(const TarnXmlElement&) = delete;
    TarnXmlElement& operator=(const TarnXmlElement&) = delete;

    std::string TagName;

    // A document carried for the element's user, created on first read. Part
    // of the element's interface that its users expect; nothing in this tree
    // reads it.
    std::shared_ptr<TarnXmlDoc> DicData();
    void SetDicData(std::shared_ptr<TarnXmlDoc> doc) { dicData_ = std::move(doc); }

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

    ElementRef Parent() const { return parent_.lock(); }
    void SetParent(const ElementRef& parent) { parent_ = parent; }

    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    std::int32_t Length() const { return static_cast<std::int32_t>(children_.size()); }

    // The attribute map itself: changes through it change the element.
    std::shared_ptr<AttributeMap> TagAttributes();
    void SetTagAttributes(std::shared_ptr<AttributeMap> attributes) { attributes_ = std::move(attributes); }

    // The element and its subtree in the compact form, and back: setting it to
    // another element's value makes a deep copy.
    std::string value() const;
    void SetValue(std::string_view xml);

    const ElementList& children() const { return children_; }
    const AttributeMap* attributes() const { return attributes_.get(); }  // null when none were set

private:
    friend class TreeBuilder;

    std::ptrdiff_t positionOf(const ChildIndex& Index) const;  // 0-based, -1 when absent

    std::string text_;
    std::shared_ptr<AttributeMap> attributes_;
    ElementList children_;
    std::weak_ptr<TarnXmlElement> parent_;
    std::shared_ptr<TarnXmlDoc> dicData_;
};

}  // namespace tolvar::xml
