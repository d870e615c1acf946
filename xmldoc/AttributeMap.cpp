/*
 * indexOf is the single lookup. It searches linearly up to kLinearLimit entries and otherwise goes
 * through index_, which is rebuilt whenever its size differs from entries_.
 */
#include "xmldoc/AttributeMap.h"

namespace TarnXml {

std::ptrdiff_t AttributeMap::indexOf(std::string_view name) const {
    if (entries_.size() <= kLinearLimit) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == name) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    // A size mismatch means index_ is stale: remove cleared it, or it was never built, because set
    // only extends an index that exists (e.g. on adding the 17th entry).
    if (index_.size() != entries_.size()) {
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
    }
    const auto it = index_.find(name);
    return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

const std::string* AttributeMap::find(std::string_view name) const {
    const auto i = indexOf(name);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

void AttributeMap::set(std::string_view name, std::string value) {
    const auto i = indexOf(name);
    if (i >= 0) {
        entries_[static_cast<std::size_t>(i)].second = std::move(value);
        return;
    }
    entries_.emplace_back(std::string(name), std::move(value));
    if (!index_.empty()) index_.emplace(entries_.back().first, entries_.size() - 1);
}

bool AttributeMap::remove(std::string_view name) {
    const auto i = indexOf(name);
    if (i < 0) return false;
    // Erasing shifts the later positions, so the index is dropped.
    entries_.erase(entries_.begin() + i);
    index_.clear();
    return true;
}

}  // namespace TarnXml
