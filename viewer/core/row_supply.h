#pragma once
// Answers the grid's requests for rows. The grid holds no data: it keeps a
// current record position, asks for the record there or moves it with a
// request, and is refused when no such record exists.
#include <cstdint>

#include "viewer/core/log_fields.h"
#include "viewer/core/log_records.h"

namespace tolvar::kelvo {

enum class RowRequest {
    Current,
    Previous,
    Next,
    Percentage,  // the position holds 0 to 100
    Position,
    Last,
};

struct RowAnswer {
    bool refused = false;  // no such record; the cells are empty
    LogCells cells;
};

class RowSupply {
public:
    explicit RowSupply(const LogRecords* records = nullptr) : records_(records) {}

    std::int64_t lastIndex() const { return records_ ? records_->lastIndex() : -1; }
    std::int64_t position() const { return position_; }
    void setPosition(std::int64_t position) { position_ = position; }

    RowAnswer answer(RowRequest request);

private:
    bool has(std::int64_t index) const { return index >= 0 && index <= lastIndex(); }
    RowAnswer fill() const;

    const LogRecords* records_;
    std::int64_t position_ = 0;
};

}  // namespace tolvar::kelvo
