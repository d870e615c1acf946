#pragma once
// An ordered map from attribute name to value. Replacing a value keeps the
// name in its place; removing and adding again puts it last. Names compare
// exactly. Small maps search linearly; large ones (hostile input) keep a hash
// index so that neither reading nor lookups turn quadratic.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TarnXml {

class AttributeMap {
public:
    using Entry = std::pair<std::string, std::string>;

    const std::string* find(std::string_view name) const;
    void set(std::string_view name, std::string value);
    bool remove(std::string_view name);
    void reserve(std::size_t count) { entries_.reserve(count); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const AttributeMap& other) const { return entries_ == other.entries_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    static constexpr std::size_t kLinearLimit = 16;

    std::ptrdiff_t indexOf(std::string_view name) const;

    std::vector<Entry> entries_;
    // Name → position, kept only while there are more than kLinearLimit
    // entries; rebuilt on demand after a removal.
    mutable std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace TarnXml
