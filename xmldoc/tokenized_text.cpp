#include "xmldoc/tokenized_text.h"

#include "platform/line_ends.h"

namespace tolvar::xml {

TokenizedText::TokenizedText(std::string fileText) : text_(std::move(fileText)) {
    clsTagString tokenizer;
    tolvar::forEachLine(text_, tolvar::LoneCr::IsText, [&](std::string_view line) {
        xml::forEachTag(tokenizer, line, [&](const clsTagString& tag) {
            const TagAttributeList attributes = tag.TagAttr.entries();
            tags_.push_back({tag.TagType, attributes_.size(), attributes.size(), tag.BeforeText, tag.TagName});
            attributes_.insert(attributes_.end(), attributes.begin(), attributes.end());
        });
    });
}

}  // namespace tolvar::xml
