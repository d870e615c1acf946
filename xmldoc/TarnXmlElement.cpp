/*
 * Implements a shared, reference-counted XML element that holds a tag name, ordered attributes, a
 * text and ordered children, and lives either on the heap or in a read's ElementPool. Each element
 * keeps two counts: strong_ for ElementRef holders, and weak_ for the children whose parent_
 * points back, plus one while strong_ is above zero. Dropping the last strong reference runs
 * disposeTree, which empties the element; its memory goes only once weak_ also reaches zero.
 * Pooled text and attributes are read as views until a caller needs a string or map of its own,
 * which is made once and kept in the lazily created Extras. value() and SetValue() turn the
 * subtree into text and back through writeElement and TreeBuilder.
 */
#include "xmldoc/TarnXmlElement.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlDoc.h"
#include "xmldoc/element_pool.h"
#include "xmldoc/tree_builder.h"
#include "xmldoc/walk_ahead.h"
#include "xmldoc/xml_writer.h"

namespace tolvar::xml {

using tolvar::NumberedError;
namespace error_number = tolvar::error_number;

namespace {
constexpr const char* kSource = "TarnXml.TarnXmlElement";
}

// A heap element: with no pool, dispose() and releaseMemory() free its child array and the element
// itself with operator delete.
ElementRef TarnXmlElement::Create() { return ElementRef::adopt(new TarnXmlElement(nullptr)); }

ElementRef TarnXmlElement::createIn(ElementPool& pool) {
    void* memory = pool.allocate(sizeof(TarnXmlElement), alignof(TarnXmlElement));
    // Each pooled element holds the pool until releaseMemory gives it back, so the pool's blocks
    // outlive the document while a caller keeps any of its elements.
    pool.hold();
    auto* element = new (memory) TarnXmlElement(&pool);
    pool.recordElement(element);
    return ElementRef::adopt(element);
}

// Pool elements never reach the destructor; a heap element reaches it only from releaseMemory,
// after dispose() has emptied it.
TarnXmlElement::~TarnXmlElement() = default;

// Children whose last reference was their parent's are emptied here in a loop
// of their own, not by nested calls: a deep tree would otherwise exhaust the
// call stack.
void TarnXmlElement::disposeTree(TarnXmlElement* first) noexcept {
    // A leaf needs no worklist, which spares the vector allocation.
    if (first->childCount_ == 0) {
        first->dispose();
        releaseMemory(first);
        return;
    }
    std::vector<TarnXmlElement*> pending{first};
    WalkAhead ahead(*first);
    while (!pending.empty()) {
        TarnXmlElement* element = pending.back();
        pending.pop_back();
        ahead.reached(element);
        // The references are given up here, so dispose() finds none left.
        const std::uint32_t count = std::exchange(element->childCount_, 0);
        // The first child is taken next, so that a read tree is walked in
        // the order it was read in, which `ahead` follows.
        for (std::uint32_t i = count; i-- > 0;) {
            TarnXmlElement* child = element->children_[i].get();
            // The count is lowered directly instead of through ~ElementRef, whose release() would
            // recurse; a child that is still held elsewhere only loses its parent's reference.
            if (--child->strong_ == 0) pending.push_back(child);
        }
        element->dispose();
        // This drops the element's own weak count, and any children that still point back keep the
        // memory.
        releaseMemory(element);
    }
}

// What the element owns goes; what lives in the pool stays with the pool.
void TarnXmlElement::dispose() noexcept {
    for (std::uint32_t i = 0; i < childCount_; ++i) children_[i].~ElementRef();
    // A pooled child array stays with the pool, which never reuses its pieces.
    if (!pool_) ::operator delete(children_);
    children_ = nullptr;
    childCount_ = childCapacity_ = 0;
    // Swapping with an empty string frees the name's buffer, which clear() would keep.
    std::string().swap(TagName);
    pooledText_ = nullptr;
    pooledAttributes_ = nullptr;
    extras_.reset();
    // This gives up the weak count on the parent, which frees the parent's memory if the parent
    // was already disposed and this was its last child pointing back.
    linkParent(nullptr);
}

void TarnXmlElement::releaseMemory(TarnXmlElement* element) noexcept {
    // Example: a disposed parent with two live children has weak_ 2 and keeps its memory until
    // both unlink.
    if (--element->weak_ != 0) return;
    // dispose() left nothing for the destructor to free.
    if (element->pool_) {
        // This returns the hold taken in createIn; no destructor runs on the pooled bytes.
        element->pool_->release();
    } else {
        element->~TarnXmlElement();
        ::operator delete(element);
    }
}

void TarnXmlElement::linkParent(TarnXmlElement* parent) noexcept {
    if (parent == parent_) return;
    if (parent) ++parent->weak_;
    TarnXmlElement* old = std::exchange(parent_, parent);
    if (old) releaseMemory(old);
}

ElementRef TarnXmlElement::Parent() const {
    if (!parent_) return nullptr;
    // Only a parent that still has a reference may gain one.
    if (parent_->strong_ == 0) return nullptr;
    // This raised count is the one adopt takes over.
    ++parent_->strong_;
    return ElementRef::adopt(parent_);
}

TarnXmlElement::Extras& TarnXmlElement::extras() const {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
}

std::shared_ptr<TarnXmlDoc> TarnXmlElement::DicData() {
    auto& doc = extras().dicData;
    // An engaged optional holding null stays null, so after SetDicData(nullptr) this returns null
    // and makes no document.
    if (!doc) doc = std::make_shared<TarnXmlDoc>();
    return *doc;
}

void TarnXmlElement::SetDicData(std::shared_ptr<TarnXmlDoc> doc) { extras().dicData = std::move(doc); }

const std::string& TarnXmlElement::Text() const {
    // A shared empty string, so that a reference can be returned when there is no text.
    static const std::string kNone;
    // The pooled view is copied only once; later calls find the own string first.
    if (!ownText() && pooledText_) extras().text.emplace(pooledText_->view());
    const std::string* own = ownText();
    return own ? *own : kNone;
}

std::string_view TarnXmlElement::textView() const {
    if (const std::string* own = ownText()) return *own;
    return pooledText_ ? pooledText_->view() : std::string_view();
}

// A string handed out by Text() stays valid: it is assigned, never replaced.
void TarnXmlElement::SetText(std::string text) {
    pooledText_ = nullptr;
    // An empty text on an element with no text of its own makes no Extras.
    if (ownText() || !text.empty()) extras().text = std::move(text);
}

void TarnXmlElement::adoptPooledText(const PooledText* text) noexcept { pooledText_ = text; }

std::string TarnXmlElement::GetAttribute(std::string_view AttrName, std::string_view DefaultValue) const {
    if (const AttributeMap* own = ownAttributeMap()) {
        if (const std::string* found = own->find(AttrName)) return *found;
    } else if (pooledAttributes_) {
        if (const auto found = pooledAttributes_->find(AttrName)) return std::string(*found);
    }
    return std::string(DefaultValue);
}

void TarnXmlElement::SetAttribute(std::string_view AttrName, TextValue vNewValue) {
    // Pooled attributes are first copied into a map of its own, so the other attributes and their
    // order survive.
    ownAttributes().set(AttrName, std::move(vNewValue).str());
}

void TarnXmlElement::RemoveAttribute(std::string_view AttrName) {
    // An element with no attributes gets no map or Extras just for a removal.
    if (ownAttributeMap() || pooledAttributes_) ownAttributes().remove(AttrName);
}

std::shared_ptr<AttributeMap> TarnXmlElement::TagAttributes() {
    ownAttributes();
    // ownAttributes() has made extras_ and its map, so extras_ is non-null here; the map is shared
    // with the caller, not copied.
    return extras_->attributes;
}

void TarnXmlElement::SetTagAttributes(std::shared_ptr<AttributeMap> attributes) {
    pooledAttributes_ = nullptr;
    // Clearing to null on an element without Extras creates none.
    if (attributes || extras_) extras().attributes = std::move(attributes);
}

AttributeMap& TarnXmlElement::ownAttributes() {
    std::shared_ptr<AttributeMap>& attributes = extras().attributes;
    if (!attributes) {
        auto map = std::make_shared<AttributeMap>();
        if (pooledAttributes_) {
            map->reserve(pooledAttributes_->size());
            pooledAttributes_->forEach([&](std::string_view name, std::string_view value) { map->set(name, std::string(value)); });
            pooledAttributes_ = nullptr;
        }
        attributes = std::move(map);
    }
    return *attributes;
}

std::ptrdiff_t TarnXmlElement::positionOf(const ChildIndex& Index) const {
    if (const auto& position = Index.position()) {
        // Positions are 1-based: with two children, 1 gives 0, 2 gives 1, and 0 or 3 give -1.
        return *position >= 1 && *position <= Length() ? *position - 1 : -1;
    }
    // A name matches the first child with that tag, even when later children share it.
    for (std::uint32_t i = 0; i < childCount_; ++i)
        if (children_[i]->TagName == Index.name()) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

ElementRef TarnXmlElement::GetChildren(const ChildIndex& Index) const {
    const auto i = positionOf(Index);
    return i < 0 ? nullptr : children_[i];
}

bool TarnXmlElement::Exists(const ChildIndex& Index) const { return positionOf(Index) >= 0; }

ElementRef TarnXmlElement::SetChildren(const ChildIndex& Index, ElementRef elementObj) {
    const auto i = positionOf(Index);
    // An absent index changes nothing, yet the element passed in is still returned.
    if (i >= 0) children_[i] = elementObj;
    return elementObj;
}

ElementRef TarnXmlElement::RemoveChild(std::int32_t Index) {
    if (Index < 1 || Index > Length())
        throw NumberedError(error_number::SubscriptOutOfRange, kSource, "Subscript out of range");
    ElementRef* const at = children_ + (Index - 1);
    ElementRef removed = std::move(*at);
    // Shifts the tail one slot to the left: removing 2 of 3 moves the third child into slot 1 and
    // leaves slot 2 moved-from and null, so destroying it releases nothing.
    std::move(at + 1, children_ + childCount_, at);
    children_[--childCount_].~ElementRef();
    return removed;
}

ElementRef TarnXmlElement::RemoveChild(const ChildIndex& Index) {
    if (!Index.position()) throw NumberedError(error_number::TypeMismatch, kSource, "Type mismatch");
    return RemoveChild(*Index.position());
}

ElementRef TarnXmlElement::RemoveChild(const ElementRef& elementObj) {
    for (std::uint32_t i = 0; i < childCount_; ++i)
        if (children_[i] == elementObj) return RemoveChild(static_cast<std::int32_t>(i + 1));
    return nullptr;
}

// Each child let go takes its own subtree apart in a loop (disposeTree), so
// dropping them one by one cannot nest.
void TarnXmlElement::RemoveAllChild() {
    // The count is zero before any child is released, so the element already reads as empty while
    // subtrees are torn down; the capacity stays for later appends.
    const std::uint32_t count = std::exchange(childCount_, 0);
    for (std::uint32_t i = 0; i < count; ++i) children_[i].~ElementRef();
}

void TarnXmlElement::growChildren() {
    // Most elements hold a handful of children: room for four at first.
    const std::uint32_t capacity = childCapacity_ == 0 ? 4 : childCapacity_ * 2;
    // The size is widened before multiplying, so a large capacity cannot wrap in 32 bits.
    const std::size_t bytes = std::size_t{capacity} * sizeof(ElementRef);
    void* memory = pool_ ? pool_->allocate(bytes, alignof(ElementRef)) : ::operator new(bytes);
    auto* grown = static_cast<ElementRef*>(memory);
    for (std::uint32_t i = 0; i < childCount_; ++i) {
        new (grown + i) ElementRef(std::move(children_[i]));
        // The moved-from reference is null, so destroying it releases nothing.
        children_[i].~ElementRef();
    }
    if (!pool_) ::operator delete(children_);  // a pool's piece stays with the pool
    children_ = grown;
    childCapacity_ = capacity;
}

void TarnXmlElement::AppendChild(ElementRef elementObj) {
    // The child's parent_ now points here and holds a weak count on this element.
    elementObj->linkParent(this);
    if (childCount_ == childCapacity_) growChildren();
    new (children_ + childCount_) ElementRef(std::move(elementObj));
    ++childCount_;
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
    // When singleTopLevelElement gives none, the builder's container is taken instead, and its
    // children and text are adopted.
    ElementRef parsed = singleTopLevelElement(builder);
    if (!parsed) parsed = builder.container();

    // What lives in the parse's pool is copied: this element may live elsewhere.
    SetTagAttributes(parsed->ownAttributeMap() || parsed->pooledAttributes_ ? parsed->TagAttributes() : nullptr);
    RemoveAllChild();
    // Children are shared, not copied, and relink to this element; the pool of the parse stays
    // alive through their holds.
    for (const ElementRef& child : parsed->children()) AppendChild(child);
    SetText(std::string(parsed->textView()));
    // parsed is not used again, so its name can be moved.
    TagName = std::move(parsed->TagName);
}

}  // namespace tolvar::xml
