#include "xmldoc/clsTagString.h"

#include "platform/text_trim.h"

namespace tolvar::xml {

void clsTagString::InputString(std::string_view src) {
    // One by one: a chained assignment copies each view from the one just
    // stored, and that load stalls on the store still in flight.
    BeforeText = {};
    TagText = {};
    AfterText = {};
    TagName = {};
    TagType = NoTag;
    TagAttr.clear();
    // Only a "<" ahead of the first ">" opens a tag; anything else is text.
    const auto close = src.find('>');
    const auto open = close == std::string_view::npos ? close : src.substr(0, close).find('<');
    if (open == std::string_view::npos) {
        BeforeText = src;
        return;
    }
    BeforeText = src.substr(0, open);
    TagText = src.substr(open, close - open + 1);
    AfterText = src.substr(close + 1);
    ParseTag();
}

void clsTagString::ParseTag() {
    std::string_view inner = tolvar::trimSpaces(TagText.substr(1, TagText.size() - 2));
    if (!inner.empty() && inner.front() == '/') {
        TagType = EndTag;
        TagName = inner.substr(1);
        return;
    }
    if (!inner.empty() && inner.back() == '/') {
        TagType = EmptyElementTag;
        inner = tolvar::trimSpaces(inner.substr(0, inner.size() - 1));
    } else if (!inner.empty() && inner.front() == '?' && inner.back() == '?') {
        TagType = DeclarationTag;
        // "<?>" has a single "?" that both opens and closes: its name is empty.
        inner = inner.size() >= 2 ? inner.substr(1, inner.size() - 2) : std::string_view{};
    } else {
        TagType = StartTag;
    }
    const auto space = inner.find(' ');
    if (space == std::string_view::npos) {
        TagName = inner;
        return;
    }
    TagName = inner.substr(0, space);
    ParseAttributes(inner.substr(space + 1));
}

void clsTagString::ParseAttributes(std::string_view text) {
    std::string_view s = tolvar::trimSpaces(text);
    while (!s.empty()) {
        const auto equals = s.find('=');
        if (equals == std::string_view::npos) break;
        const std::string_view name = tolvar::trimSpaces(s.substr(0, equals));
        const std::string_view rest = tolvar::trimSpaces(s.substr(equals + 1));
        std::string_view value;
        if (!rest.empty() && rest.front() == '"') {
            const auto quote = rest.find('"', 1);
            if (quote == std::string_view::npos) {
                value = rest;
                s = {};
            } else {
                value = rest.substr(1, quote - 1);
                s = tolvar::trimSpaces(rest.substr(quote + 1));
            }
        } else {
            const auto space = rest.find(' ');
            value = rest.substr(0, space);
            s = space == std::string_view::npos ? std::string_view{} : tolvar::trimSpaces(rest.substr(space + 1));
        }
        TagAttr.set(name, value);
    }
}

}  // namespace tolvar::xml
