#include "xmldoc/tokenized_text.h"

#include "platform/line_ends.h"

namespace tolvar::xml {

namespace {
// Room for about as many as a settings file holds: a tag in some tens of
// bytes, an attribute in a few tens more.
constexpr std::size_t kBytesPerTag = 32;
constexpr std::size_t kBytesPerAttribute = 64;
}  // namespace

TokenizedText::TokenizedText(std::string fileText) : text_(std::move(fileText)) {
    tags_.reserve(text_.size() / kBytesPerTag);
    attributes_.reserve(text_.size() / kBytesPerAttribute);
    const char* const start = text_.data();
    const auto at = [start](std::string_view part) { return static_cast<std::size_t>(part.data() - start); };
    clsTagString tokenizer;
    tolvar::forEachLine(text_, tolvar::LoneCr::IsText, [&](std::string_view line) {
        xml::forEachTag(tokenizer, line, [&](const clsTagString& tag) {
            const TagAttributeList attributes = tag.TagAttr.entries();
            // An empty name or text may be a view without data: its place does not matter.
            tags_.emplace_back(tag.TagType, tag.BeforeText.empty() ? 0 : at(tag.BeforeText), tag.BeforeText.size(),
                               tag.TagName.empty() ? 0 : at(tag.TagName), tag.TagName.size(), attributes_.size(),
                               attributes.size());
            attributes_.insert(attributes_.end(), attributes.begin(), attributes.end());
        });
    });
}

}  // namespace tolvar::xml
