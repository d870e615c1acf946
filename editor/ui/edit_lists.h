#pragma once
// The control's three collections: copies of its unsplittable words,
// highlight rules and keyboard bindings, with Item (from 1), Add, Count and
// enumeration. Putting one back replaces the control's whole list.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvar::quillo {

template <typename Entry>
class EditCollection {
public:
    EditCollection() = default;
    explicit EditCollection(std::vector<Entry> items) : items_(std::move(items)) {}

    std::optional<Entry> Item(long index) const {
        if (index < 1 || index > static_cast<long>(items_.size())) return std::nullopt;
        return items_[static_cast<std::size_t>(index - 1)];
    }
    void Add(const Entry& entry) { items_.push_back(entry); }
    long Count() const { return static_cast<long>(items_.size()); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<Entry> items_;
};

struct FaceItem {
    QString String;
    bool Enable = true;
};

struct HiliteItem {
    QString String;
    bool Case = false;
    bool InsideTag = false;
    bool RightAll = false;
    bool Word = false;
    short Color = 0;  // 0-4: the highlight colour slots
};

struct AccelItem {
    short Flags = 0;
    short Key = 0;
    short Command = 0;
};

using FaceList = EditCollection<FaceItem>;
using HiliteList = EditCollection<HiliteItem>;
using AccelList = EditCollection<AccelItem>;

}  // namespace tolvar::quillo
