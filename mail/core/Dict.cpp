/*
 * Keeps items in insertion order in two parallel vectors, keys_ and items_, with index_ mapping
 * each key to its position so a lookup needs no walk. Every change keeps the three in step: for
 * each position i, index_[keys_[i]] == i.
 */
#include "mail/core/Dict.h"

#include "platform/numbered_error.h"

namespace tolvar::mail {

void Dict::Add(const std::string& key, std::string item) {
    // Checked before any insert, so a duplicate key leaves all three containers unchanged.
    if (Exists(key)) throw NumberedError(457, "Dict.Add", "This key is already associated with an element of this collection");
    index_.emplace(key, keys_.size());
    keys_.push_back(key);
    items_.push_back(std::move(item));
}

const std::string& Dict::Item(const std::string& key) const {
    auto found = index_.find(key);
    if (found == index_.end())
        throw NumberedError(error_number::InvalidProcedureCall, "Dict.Item", "Invalid procedure call or argument");
    return items_[found->second];
}

void Dict::setItem(const std::string& key, std::string item) {
    auto found = index_.find(key);
    // A missing key is added at the end instead of raising, unlike Item.
    if (found == index_.end()) return Add(key, std::move(item));
    items_[found->second] = std::move(item);
}

void Dict::Remove(const std::string& key) {
    auto found = index_.find(key);
    if (found == index_.end())
        throw NumberedError(error_number::InvalidProcedureCall, "Dict.Remove", "Invalid procedure call or argument");
    const std::size_t position = found->second;
    index_.erase(found);
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(position));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    // Positions after the removed one shift down by one: removing "b" from a, b, c moves "c" from
    // 2 to 1. The walk over the map makes Remove linear in Count.
    for (auto& [_, at] : index_)
        if (at > position) --at;
}

void Dict::RemoveAll() {
    keys_.clear();
    items_.clear();
    index_.clear();
}

}  // namespace tolvar::mail
