#pragma once
// The document's lines in chunks of about a thousand, so that inserting or
// removing a line moves one chunk instead of the whole text.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "editor/core/line_record.h"

namespace tolvar::quillo {

class LineStore {
public:
    static constexpr std::size_t kChunk = 1024;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    LineRecord& operator[](std::size_t i) {
        const auto [c, k] = locate(i);
        return chunks_[c][k];
    }
    const LineRecord& operator[](std::size_t i) const {
        const auto [c, k] = locate(i);
        return chunks_[c][k];
    }
    LineRecord& back() { return chunks_.back().back(); }
    const LineRecord& back() const { return chunks_.back().back(); }

    void clear() {
        chunks_.clear();
        starts_.clear();
        size_ = 0;
        last_ = 0;
    }
    // One empty line.
    void reset() {
        clear();
        emplace_back();
    }

    LineRecord& emplace_back() {
        if (chunks_.empty() || chunks_.back().size() >= kChunk) {
            starts_.push_back(size_);
            chunks_.emplace_back().reserve(kChunk);
        }
        ++size_;
        return chunks_.back().emplace_back();
    }

    void insert(std::size_t at, std::vector<LineRecord>&& records) {
        if (records.empty()) return;
        if (at >= size_) {
            for (LineRecord& record : records) emplace_back() = std::move(record);
            return;
        }
        const auto [c, k] = locate(at);
        std::vector<LineRecord>& chunk = chunks_[c];
        chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(k), std::make_move_iterator(records.begin()),
                     std::make_move_iterator(records.end()));
        size_ += records.size();
        for (std::size_t j = c + 1; j < starts_.size(); ++j) starts_[j] += records.size();
        if (chunk.size() > 2 * kChunk) split(c);
    }
    void insert(std::size_t at, LineRecord&& record) {
        std::vector<LineRecord> one;
        one.push_back(std::move(record));
        insert(at, std::move(one));
    }

    // Removes lines [from, to).
    void erase(std::size_t from, std::size_t to) {
        while (from < to) {
            const auto [c, k] = locate(from);
            std::vector<LineRecord>& chunk = chunks_[c];
            const std::size_t n = std::min(to - from, chunk.size() - k);
            chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(k),
                        chunk.begin() + static_cast<std::ptrdiff_t>(k + n));
            size_ -= n;
            to -= n;
            for (std::size_t j = c + 1; j < starts_.size(); ++j) starts_[j] -= n;
            if (chunk.empty()) {
                chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
                starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(c));
                last_ = 0;
            }
        }
    }
    void erase(std::size_t at) { erase(at, at + 1); }

private:
    std::pair<std::size_t, std::size_t> locate(std::size_t i) const {
        if (last_ >= chunks_.size() || i < starts_[last_] || i - starts_[last_] >= chunks_[last_].size()) {
            last_ = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
        }
        return {last_, i - starts_[last_]};
    }

    void split(std::size_t c) {
        std::vector<LineRecord> whole = std::move(chunks_[c]);
        const std::size_t base = starts_[c];
        std::vector<std::vector<LineRecord>> pieces;
        std::vector<std::size_t> starts;
        for (std::size_t from = 0; from < whole.size(); from += kChunk) {
            const std::size_t to = std::min(from + kChunk, whole.size());
            auto& piece = pieces.emplace_back();
            piece.reserve(kChunk);
            piece.assign(std::make_move_iterator(whole.begin() + static_cast<std::ptrdiff_t>(from)),
                         std::make_move_iterator(whole.begin() + static_cast<std::ptrdiff_t>(to)));
            starts.push_back(base + from);
        }
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(c));
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c), std::make_move_iterator(pieces.begin()),
                       std::make_move_iterator(pieces.end()));
        starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(c), starts.begin(), starts.end());
        last_ = 0;
    }

    std::vector<std::vector<LineRecord>> chunks_;
    std::vector<std::size_t> starts_;  // index of each chunk's first line
    std::size_t size_ = 0;
    mutable std::size_t last_ = 0;  // the chunk found last, for walks in order
};

}  // namespace tolvar::quillo
