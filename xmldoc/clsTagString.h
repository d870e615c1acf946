#pragma once
// The tokenizer: finds the first tag of a string and classifies it. Every
// InputString starts afresh, as a new tokenizer would. The text members are
// views into the string given to InputString and live as long as it does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xmldoc/attribute_map.h"

namespace tolvar::xml {

enum TagTypes : std::int32_t {
    NoTag = 0,
    StartTag = 1,
    EndTag = 2,
    EmptyElementTag = 4,
    DeclarationTag = 5,
};

class clsTagString {
public:
    void InputString(std::string_view src);

    std::string_view BeforeText;
    std::string_view TagText;
    std::string_view AfterText;
    std::string_view TagName;
    TagTypes TagType = NoTag;
    TagAttributeMap TagAttr;  // a name seen again replaces the earlier value in its place

private:
    void ParseTag();
    void ParseAttributes(std::string_view text);
};

}  // namespace tolvar::xml
