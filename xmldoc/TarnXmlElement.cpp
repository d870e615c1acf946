#include "xmldoc/TarnXmlElement.h"

#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlDoc.h"
#include "xmldoc/tree_builder.h"
#include "xmldoc/xml_writer.h"

namespace tolvar::xml {

using tolvar::NumberedError;
namespace error_number = tolvar::error_number;

namespace {
constexpr const char* kSource = "TarnXml.TarnXmlElement";
}

ElementRef TarnXmlElement::Create() { return std::make_shared<TarnXmlElement>(Key{}); }

// Children whose last owner is this element are taken apart here, one level
// at a time, instead of by nested destructors: a deep tree would otherwise
// exhaust the call stack.
TarnXmlElement::~TarnXmlElement() {
    if (children_.empty()) return;
    std::vector<ElementRef> pending(std::make_move_iterator(children_.begin()), std::make_move_iterator(children_.end()));
    children_.clear();
    while (!pending.empty()) {
        ElementRef child = std::move(pending.back());
        pending.pop_back();
        if (child.use_count() == 1) {
            for (auto& grandchild : child->children_) pending.push_back(std::move(grandchild));
            child->children_.clear();
        }
    }
}

std::shared_ptr<TarnXmlDoc> TarnXmlElement::DicData() {
    if (!dicData_) dicData_ = std::make_shared<TarnXmlDoc>();
    return dicData_;
}

std::string TarnXmlElement::GetAttribute(std::string_view AttrName, std::string_view DefaultValue) const {
    if (attributes_)
        if (const std::string* found = attributes_->find(AttrName)) return *found;
    return std::string(DefaultValue);
}

void TarnXmlElement::SetAttribute(std::string_view AttrName, TextValue vNewValue) {
    TagAttributes()->set(AttrName, std::move(vNewValue).str());
}

void TarnXmlElement::RemoveAttribute(std::string_view AttrName) {
    if (attributes_) attributes_->remove(AttrName);
}

std::shared_ptr<AttributeMap> TarnXmlElement::TagAttributes() {
    if (!attributes_) attributes_ = std::make_shared<AttributeMap>();
    return attributes_;
}

std::ptrdiff_t TarnXmlElement::positionOf(const ChildIndex& Index) const {
    if (const auto& position = Index.position()) {
        return *position >= 1 && *position <= Length() ? *position - 1 : -1;
    }
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i]->TagName == Index.name()) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

ElementRef TarnXmlElement::GetChildren(const ChildIndex& Index) const {
    const auto i = positionOf(Index);
    return i < 0 ? nullptr : children_[static_cast<std::size_t>(i)];
}

bool TarnXmlElement::Exists(const ChildIndex& Index) const { return positionOf(Index) >= 0; }

ElementRef TarnXmlElement::SetChildren(const ChildIndex& Index, ElementRef elementObj) {
    const auto i = positionOf(Index);
    if (i >= 0) children_[static_cast<std::size_t>(i)] = elementObj;
    return elementObj;
}

ElementRef TarnXmlElement::RemoveChild(std::int32_t Index) {
    if (Index < 1 || Index > Length())
        throw NumberedError(error_number::SubscriptOutOfRange, kSource, "Subscript out of range");
    const auto at = children_.begin() + (Index - 1);
    ElementRef removed = std::move(*at);
    children_.erase(at);
    return removed;
}

ElementRef TarnXmlElement::RemoveChild(const ChildIndex& Index) {
    if (!Index.position()) throw NumberedError(error_number::TypeMismatch, kSource, "Type mismatch");
    return RemoveChild(*Index.position());
}

ElementRef TarnXmlElement::RemoveChild(const ElementRef& elementObj) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (*it == elementObj) {
            ElementRef removed = std::move(*it);
            children_.erase(it);
            return removed;
        }
    }
    return nullptr;
}

void TarnXmlElement::RemoveAllChild() {
    // Dropped through a temporary so that the iterative teardown applies.
    auto dropped = TarnXmlElement::Create();
    dropped->children_ = std::move(children_);
    children_.clear();
}

void TarnXmlElement::AppendChild(ElementRef elementObj) {
    elementObj->parent_ = weak_from_this();
    // Most elements hold a handful of children: one allocation for them.
    if (children_.capacity() == 0) children_.reserve(4);
    children_.push_back(std::move(elementObj));
}

std::string TarnXmlElement::value() const {
    std::string out;
    writeElement(out, *this, {});
    return out;
}

void TarnXmlElement::SetValue(std::string_view xml) {
    AttributeMap declarationAttributes;  // of a throw-away document
    TreeBuilder builder(declarationAttributes);
    builder.feed(xml);
    ElementRef parsed = singleTopLevelElement(builder);
    if (!parsed) parsed = builder.container();

    attributes_ = parsed->attributes_;
    auto oldChildren = TarnXmlElement::Create();
    oldChildren->children_ = std::move(children_);
    children_ = std::move(parsed->children_);
    parsed->children_.clear();
    const auto self = weak_from_this();
    for (auto& child : children_) child->parent_ = self;
    text_ = std::move(parsed->text_);
    TagName = std::move(parsed->TagName);
}

}  // namespace tolvar::xml
