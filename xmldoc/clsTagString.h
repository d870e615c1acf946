#pragma once
// The tokenizer: finds the first tag of a string and classifies it. Every
// InputString starts afresh, as a new tokenizer would. The text members are
// views into the string given to InputString and live as long as it does.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TarnXml {

enum TagTypes : std::int32_t {
    NoTag = 0,
    StartTag = 1,
    EndTag = 2,
    EmptyElementTag = 4,
    DeclarationTag = 5,
};

// The attributes of one tag in their order; a name seen again replaces the
// earlier value in the earlier place.
class TagAttributeList {
public:
    using Entry = std::pair<std::string_view, std::string_view>;
    void put(std::string_view name, std::string_view value);
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        index_.clear();
    }
    std::size_t size() const { return entries_.size(); }

private:
    static constexpr std::size_t kLinearLimit = 16;
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> index_;  // only past kLinearLimit
};

class clsTagString {
public:
    void InputString(std::string_view src);

    std::string_view BeforeText;
    std::string_view TagText;
    std::string_view AfterText;
    std::string_view TagName;
    std::int32_t TagType = NoTag;
    TagAttributeList TagAttr;

private:
    void ParseTag();
    void ParseAttributes(std::string_view text);
};

}  // namespace TarnXml
