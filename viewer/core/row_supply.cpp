/*
 * answer moves the position as the request asks, refusing without moving when the target row is
 * absent, then fill reads the row at the position.
 */
#include "viewer/core/row_supply.h"

namespace tolvar::kelvo {
namespace {

RowAnswer refusal() {
    RowAnswer answer;
    answer.refused = true;
    return answer;
}

}  // namespace

RowAnswer RowSupply::answer(RowRequest request) {
    switch (request) {
    case RowRequest::Current:
    case RowRequest::Position:
        // These read at the position as set, which fill refuses when out of range.
        break;
    case RowRequest::Previous:
        if (!has(position_ - 1)) return refusal();
        --position_;
        break;
    case RowRequest::Next:
        if (!has(position_ + 1)) return refusal();
        ++position_;
        break;
    case RowRequest::Percentage:
        // 64 bits: the product outgrows 32 bits beyond some 21 million lines.
        if (position_ < 0 || position_ > 100 || lastIndex() < 0) return refusal();
        // Rounds to nearest: with lastIndex 999, 50 gives (49950 + 50) / 100 = 500.
        position_ = (lastIndex() * position_ + 50) / 100;
        break;
    case RowRequest::Last:
        if (lastIndex() < 0) return refusal();
        position_ = lastIndex();
        break;
    }
    return fill();
}

RowAnswer RowSupply::fill() const {
    if (!has(position_)) return refusal();
    RowAnswer answer;
    answer.cells = records_->cellsOf(static_cast<std::size_t>(position_));
    return answer;
}

}  // namespace tolvar::kelvo
