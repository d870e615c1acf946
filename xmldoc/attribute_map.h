#pragma once
// An ordered map from attribute name to value, for the tokenizer (views into
// the tag's text) and for the elements (owned strings). Setting a name again
// replaces its value in its place; removing and adding again puts it last.
// Names compare exactly. Small maps search linearly; large ones (hostile
// input) keep a hash index so that neither reading nor lookups turn quadratic.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvar::xml {

template <typename Text>
class BasicAttributeMap {
public:
    using Entry = std::pair<Text, Text>;

    BasicAttributeMap() = default;

    const Text* find(std::string_view name) const {
        const auto i = indexOf(name);
        return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
    }
    void set(std::string_view name, Text value) {
        const auto i = indexOf(name);
        if (i >= 0) {
            entries_[static_cast<std::size_t>(i)].second = std::move(value);
            return;
        }
        entries_.emplace_back(Text(name), std::move(value));
        if (index_) index_->emplace(entries_.back().first, entries_.size() - 1);
    }
    bool remove(std::string_view name) {
        const auto i = indexOf(name);
        if (i < 0) return false;
        entries_.erase(entries_.begin() + i);
        index_.reset();
        return true;
    }
    void clear() {
        entries_.clear();
        index_.reset();
    }
    void reserve(std::size_t count) { entries_.reserve(count); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    std::span<const Entry> entries() const { return entries_; }

    bool operator==(const BasicAttributeMap& other) const { return entries_ == other.entries_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    static constexpr std::size_t kLinearLimit = 16;

    std::ptrdiff_t indexOf(std::string_view name) const {
        if (entries_.size() <= kLinearLimit) {
            for (std::size_t i = 0; i < entries_.size(); ++i)
                if (entries_[i].first == name) return static_cast<std::ptrdiff_t>(i);
            return -1;
        }
        if (!index_) {
            index_ = std::make_unique<Index>();
            for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
        }
        const auto it = index_->find(name);
        return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }

    using Index = std::unordered_map<Text, std::size_t, Hash, std::equal_to<>>;

    std::vector<Entry> entries_;
    // Name → position, made only once there are more than kLinearLimit
    // entries (most maps hold a few); rebuilt on demand after a removal.
    mutable std::unique_ptr<Index> index_;
};

using AttributeMap = BasicAttributeMap<std::string>;
using TagAttributeMap = BasicAttributeMap<std::string_view>;
using TagAttributeList = std::span<const TagAttributeMap::Entry>;  // a tag's attributes, in order

}  // namespace tolvar::xml
