/*
 * feed walks the bytes once, keeping at most kMaxShownCharacters characters of each field and
 * noting which were cut; finish converts the kept bytes to UTF-8 and maps fields onto columns, the
 * fourth field only setting the marker.
 */
#include "viewer/core/log_fields.h"

#include "platform/codepage.h"

namespace tolvar::kelvo {

void LogFieldSplitter::feed(std::string_view cp932) {
    if (!cp932.empty()) empty_ = false;
    for (const char c : cp932) {
        const auto byte = static_cast<unsigned char>(c);
        // A trail byte is never a separator or counted, and is kept only when its lead byte was,
        // so no character is split.
        if (trail_) {
            trail_ = false;
            if (keepTrail_) kept_[field_] += c;
            continue;
        }
        // In the fifth field field_ + 1 equals kMaxFields, so its TABs are kept as text.
        if (c == '\t' && field_ + 1 < kMaxFields) {
            ++field_;
            shown_ = 0;
            continue;
        }
        keepTrail_ = shown_ < kMaxShownCharacters;
        if (keepTrail_) {
            kept_[field_] += c;
            ++shown_;
        } else {
            cut_[field_] = true;
            // Once the fifth field is cut nothing more can change, so the rest of the piece is
            // skipped.
            if (complete()) return;
        }
        trail_ = isCp932LeadByte(byte);
    }
}

LogCells LogFieldSplitter::finish() const {
    LogCells cells;
    if (empty_) return cells;
    auto shown = [&](std::size_t field) {
        std::string text = cp932ToUtf8(kept_[field], OnInvalid::Replace);
        if (cut_[field]) text += kCutMark;
        return text;
    };
    for (std::size_t field = 0; field <= field_ && field < 3; ++field) cells.text[field] = shown(field);
    // A cut fourth field is never exactly "1".
    cells.marked = field_ >= 3 && kept_[3] == "1" && !cut_[3];
    if (field_ >= 4) cells.text[3] = shown(4);
    return cells;
}

LogCells cellsOfLine(std::string_view cp932Line) {
    LogFieldSplitter splitter;
    splitter.feed(cp932Line);
    return splitter.finish();
}

}  // namespace tolvar::kelvo
