#pragma once
// The tags of a file's text, found ahead of building its tree: a large
// file's text is tokenized on the thread that reads it while the tree of the
// text before is built.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xmldoc/attribute_map.h"
#include "xmldoc/clsTagString.h"

namespace tolvar::xml {

// Calls onTag(tag) for each tag of the text in turn, then for the text after
// the last one (NoTag) unless none is left: what the builder takes of a line.
template <typename OnTag>
void forEachTag(clsTagString& tag, std::string_view text, OnTag&& onTag) {
    for (;;) {
        tag.InputString(text);
        onTag(static_cast<const clsTagString&>(tag));
        if (tag.TagType == NoTag || tag.AfterText.empty()) return;
        text = tag.AfterText;
    }
}

class TokenizedText {
public:
    // Each line of a file's text on its own: a tag never spans two lines.
    explicit TokenizedText(std::string fileText);
    // The views point into the text kept here: never copied or moved.
    TokenizedText(const TokenizedText&) = delete;
    TokenizedText& operator=(const TokenizedText&) = delete;

    template <typename OnTag>  // onTag(TagTypes, before, name, TagAttributeList), in order
    void forEachTag(OnTag&& onTag) const {
        const std::string_view text = text_;
        for (const Tag& tag : tags_)
            onTag(tag.type, text.substr(tag.beforeAt, tag.beforeSize), text.substr(tag.nameAt, tag.nameSize),
                  TagAttributeList(attributes_).subspan(tag.firstAttribute, tag.attributeCount));
    }

private:
    // Places in the text rather than views: the tokenizer has just stored
    // its views in halves, and copying them whole would wait on those stores.
    struct Tag {
        Tag(TagTypes kind, std::size_t before, std::size_t beforeLength, std::size_t name, std::size_t nameLength,
            std::size_t first, std::size_t count)
            : type(kind), beforeAt(before), beforeSize(beforeLength), nameAt(name), nameSize(nameLength),
              firstAttribute(first), attributeCount(count) {}
        TagTypes type;
        std::size_t beforeAt;
        std::size_t beforeSize;
        std::size_t nameAt;
        std::size_t nameSize;
        std::size_t firstAttribute;
        std::size_t attributeCount;
    };

    std::string text_;
    std::vector<Tag> tags_;
    std::vector<TagAttributeMap::Entry> attributes_;
};

}  // namespace tolvar::xml
