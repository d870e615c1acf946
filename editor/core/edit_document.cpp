#include "editor/core/edit_document.h"

#include <algorithm>
#include <utility>

#include "platform/line_ends.h"

namespace tolvar::quillo {

namespace {

struct Piece {
    std::string_view text;
    LineEnd end = LineEnd::CrLf;  // meaningless for the last piece
};

// Splits at CR LF, lone CR and lone LF; the last piece has no line end. With
// known kinds, each line end takes the kind given for it.
std::vector<Piece> splitAtLineEnds(std::string_view text, const std::vector<LineEnd>* kinds) {
    std::vector<Piece> pieces;
    std::size_t start = 0;
    for (;;) {
        const tolvar::LineEndSpan found = tolvar::findLineEnd(text, start, tolvar::LoneCr::EndsLine);
        if (found.at == std::string_view::npos) break;
        LineEnd end = found.size == 2 ? LineEnd::CrLf : text[found.at] == '\r' ? LineEnd::Cr : LineEnd::Lf;
        if (kinds && pieces.size() < kinds->size()) end = (*kinds)[pieces.size()];
        pieces.push_back({text.substr(start, found.at - start), end});
        start = found.at + lineEndSize(end);
    }
    pieces.push_back({text.substr(start), LineEnd::CrLf});
    return pieces;
}

std::string charBytes(std::uint16_t code) {
    if (code > 0xFF) return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return std::string(1, static_cast<char>(code));
}

std::uint16_t charCode(std::string_view bytes) {
    if (bytes.size() == 2) {
        return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                          static_cast<unsigned char>(bytes[1]));
    }
    return static_cast<unsigned char>(bytes[0]);
}

}  // namespace

EditDocument::EditDocument(const EditorSettings& settings, LineLayout& layout)
    : settings_(settings), layout_(layout) {
    lines_.reset();
}

// ---------------------------------------------------------------- whole text

void EditDocument::clear() {
    lines_.reset();
    viewLines_ = 1;
    numbered_ = 1;
    undo_.clear();
    redo_.clear();
    undoing_ = redoing_ = chain_ = false;
}

void EditDocument::replaceAllText(std::string_view text) {
    quietly([&] {
        clear();
        insertText({0, 0}, text);
        undo_.clear();
        rewrapAll();
        setModified(false);
    });
}

std::string EditDocument::text() const { return textRange({0, 0}, endPos()); }

std::string EditDocument::textRange(LogicalPos a, LogicalPos b, std::string_view prefix) const {
    a = clamp(a);
    b = clamp(b);
    if (b < a) std::swap(a, b);
    std::string out;
    for (std::size_t i = a.line; i <= b.line; ++i) {
        const std::string& t = lines_[i].text;
        const std::size_t from = i == a.line ? a.offset : 0;
        const std::size_t to = i == b.line ? b.offset : t.size();
        out += prefix;
        out.append(t, from, to - from);
        if (i < b.line) out += lineEndBytes(lines_[i].lineEnd);
    }
    return out;
}

LogicalPos EditDocument::clamp(LogicalPos pos) const {
    if (pos.line >= lines_.size()) return endPos();
    pos.offset = std::min(pos.offset, lines_[pos.line].text.size());
    return pos;
}

// ---------------------------------------------------------------- lines and rows

void EditDocument::invalidateNumbering(std::size_t from) const { numbered_ = std::min(numbered_, std::max<std::size_t>(from, 1)); }

void EditDocument::ensureNumbered(std::size_t index) const {
    auto& lines = const_cast<LineStore&>(lines_);
    for (; numbered_ <= index && numbered_ < lines.size(); ++numbered_) {
        const LineRecord& prev = lines[numbered_ - 1];
        lines[numbered_].firstViewLine = prev.firstViewLine + prev.rows();
    }
}

std::size_t EditDocument::firstViewLine(std::size_t index) const {
    ensureNumbered(index);
    return lines_[index].firstViewLine;
}

void EditDocument::rewrap(std::size_t index) {
    LineRecord& line = lines_[index];
    const std::size_t before = line.rows();
    line.breaks = layout_.wrap(line.text);
    const std::size_t after = line.rows();
    if (after != before) {
        viewLines_ = viewLines_ + after - before;
        invalidateNumbering(index + 1);
    }
}

void EditDocument::rewrapAll() {
    layout_.resetMargin();
    viewLines_ = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        LineRecord& line = lines_[i];
        line.firstViewLine = viewLines_;
        line.breaks = layout_.wrap(line.text);
        viewLines_ += line.rows();
    }
    numbered_ = lines_.size();
}

EditDocument::RowSpan EditDocument::rowSpan(std::size_t row) const {
    if (row >= viewLines_) {
        const std::size_t last = lines_.size() - 1;
        const LineRecord& line = lines_[last];
        return {last, line.breaks.empty() ? 0 : line.breaks.back(), line.text.size(), true};
    }
    std::size_t index = row;
    if (viewLines_ != lines_.size()) {
        ensureNumbered(lines_.size() - 1);
        // The last line whose first row is not after `row`.
        std::size_t lo = 0, hi = lines_.size();
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            (lines_[mid].firstViewLine <= row ? lo : hi) = mid;
        }
        index = lo;
    }
    const LineRecord& line = lines_[index];
    const std::size_t k = row - firstViewLine(index);
    RowSpan span;
    span.line = index;
    span.start = k == 0 ? 0 : line.breaks[k - 1];
    span.lastOfLine = k >= line.breaks.size();
    span.end = span.lastOfLine ? line.text.size() : line.breaks[k];
    return span;
}

std::string EditDocument::logicalLineText(std::size_t index, bool withEnd) const {
    if (index >= lines_.size()) return {};
    std::string out = lines_[index].text;
    if (withEnd && index + 1 < lines_.size()) out += lineEndBytes(lines_[index].lineEnd);
    return out;
}

std::string EditDocument::viewLineText(std::size_t row, bool withEnd) const {
    if (row >= viewLines_) return {};
    const RowSpan span = rowSpan(row);
    std::string out = lines_[span.line].text.substr(span.start, span.end - span.start);
    if (withEnd && span.lastOfLine && span.line + 1 < lines_.size()) out += lineEndBytes(lines_[span.line].lineEnd);
    return out;
}

// ---------------------------------------------------------------- records

void EditDocument::pushRecord(UndoRecord record) {
    if (modified_) record.flags |= undo_flag::kModified;
    if (chain_) record.flags |= undo_flag::kChained;
    if (!undoing_ && !redoing_) redo_.clear();
    auto& list = undoing_ ? redo_ : undo_;
    list.push_back(std::move(record));
    if (list.size() > kMaxUndoRecords) list.pop_front();
    chain_ = groupDepth_ > 0;
    ++pushCount_;
}

void EditDocument::changed() {
    setModifiedFlag(true);
    if (onChange) onChange();
}

void EditDocument::setModifiedFlag(bool modified) {
    if (modified == modified_) return;
    modified_ = modified;
    if (onModifiedChanged && !quiet_) onModifiedChanged(modified);
}

// Runs a compound change and reports the modified flag once, as it ends up.
template <typename F>
void EditDocument::quietly(F&& change) {
    const bool before = modified_;
    const bool outer = quiet_;
    quiet_ = true;
    change();
    quiet_ = outer;
    if (!quiet_ && modified_ != before && onModifiedChanged) onModifiedChanged(modified_);
}

void EditDocument::setModified(bool modified) {
    if (!modified) markSaved();
    setModifiedFlag(modified);
    if (onChange) onChange();
}

void EditDocument::markSaved() {
    for (UndoRecord& r : undo_) r.flags |= undo_flag::kModified;
    for (UndoRecord& r : redo_) r.flags |= undo_flag::kModified;
}

EditDocument::Group::Group(EditDocument& doc) : doc_(doc), chain_(doc.chain_), pushes_(doc.pushCount_) {
    ++doc_.groupDepth_;
}

EditDocument::Group::~Group() {
    if (--doc_.groupDepth_ == 0) doc_.chain_ = doc_.pushCount_ == pushes_ && chain_;
}

// ---------------------------------------------------------------- editing

LogicalPos EditDocument::insertText(LogicalPos pos, std::string_view text) { return insertText(pos, text, nullptr); }

LogicalPos EditDocument::insertText(LogicalPos pos, std::string_view text, const std::vector<LineEnd>* lineEnds) {
    pos = clamp(pos);
    if (text.empty()) return pos;
    const std::vector<Piece> pieces = splitAtLineEnds(text, lineEnds);
    LogicalPos end;
    if (pieces.size() == 1) {
        lines_[pos.line].text.insert(pos.offset, text);
        rewrap(pos.line);
        end = {pos.line, pos.offset + text.size()};
    } else {
        if (viewLines_ + pieces.size() - 1 > kMaxViewLines) return pos;
        LineRecord& line = lines_[pos.line];
        // Build everything first, so that running out of memory leaves the line whole.
        std::vector<LineRecord> added(pieces.size() - 1);
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            LineRecord& rec = added[i - 1];
            rec.text = pieces[i].text;
            rec.lineEnd = pieces[i].end;
        }
        added.back().text.append(line.text, pos.offset);
        added.back().lineEnd = line.lineEnd;
        std::string head = line.text.substr(0, pos.offset);
        head += pieces[0].text;
        std::size_t rows = 0;
        for (LineRecord& rec : added) {
            rec.breaks = layout_.wrap(rec.text);
            rows += rec.rows();
        }
        lines_.insert(pos.line + 1, std::move(added));
        LineRecord& first = lines_[pos.line];
        first.text = std::move(head);
        first.lineEnd = pieces[0].end;
        viewLines_ += rows;
        invalidateNumbering(pos.line + 1);
        rewrap(pos.line);
        end = {pos.line + pieces.size() - 1, pieces.back().text.size()};
    }
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::InsertedText);
    record.a = pos;
    record.b = end;
    record.c = pos;
    pushRecord(std::move(record));
    changed();
    return end;
}

LogicalPos EditDocument::insertChar(LogicalPos pos, std::string_view character) {
    pos = clamp(pos);
    if (character.empty()) return pos;
    lines_[pos.line].text.insert(pos.offset, character);
    rewrap(pos.line);
    const LogicalPos end{pos.line, pos.offset + character.size()};
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::TypedChar);
    record.a = pos;
    record.b = end;
    record.c = pos;
    record.charCode = charCode(character);
    pushRecord(std::move(record));
    changed();
    return end;
}

LogicalPos EditDocument::insertLineBreak(LogicalPos pos, LineEnd end, bool autoIndent) {
    pos = clamp(pos);
    if (viewLines_ + 1 > kMaxViewLines) return pos;
    std::string indent;
    const std::string& text = lines_[pos.line].text;
    if (autoIndent && !undoing_ && !redoing_) {
        std::size_t run = 0;
        while (run < text.size()) {
            if (text[run] == ' ' || text[run] == '\t') {
                ++run;
            } else if (text.compare(run, 2, "\x81\x40") == 0) {
                run += 2;
            } else {
                break;
            }
        }
        if (pos.offset >= run) indent = text.substr(0, run);
    }
    LineRecord tail;
    tail.text = text.substr(pos.offset);
    tail.lineEnd = lines_[pos.line].lineEnd;
    tail.breaks = layout_.wrap(tail.text);
    const std::size_t tailRows = tail.rows();
    lines_.insert(pos.line + 1, std::move(tail));
    LineRecord& head = lines_[pos.line];
    head.text.erase(pos.offset);
    head.lineEnd = end;
    viewLines_ += tailRows;
    invalidateNumbering(pos.line + 1);
    rewrap(pos.line);

    Group group(*this);
    LogicalPos caret{pos.line + 1, 0};
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::TypedChar) | lineEndFlags(end);
    record.a = pos;
    record.b = caret;
    record.c = pos;
    record.charCode = kLineBreakCode;
    pushRecord(std::move(record));
    changed();
    if (!indent.empty()) caret = insertText(caret, indent);
    return caret;
}

LogicalPos EditDocument::deleteBackward(LogicalPos pos) {
    pos = clamp(pos);
    if (pos.line == 0 && pos.offset == 0) return pos;
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::DeletedBack);
    record.b = pos;
    record.c = pos;
    if (pos.offset > 0) {
        LineRecord& line = lines_[pos.line];
        // Rows start on character boundaries, so walk from the row of the previous byte.
        const auto it = std::upper_bound(line.breaks.begin(), line.breaks.end(), pos.offset - 1);
        const std::size_t rowStart = it == line.breaks.begin() ? 0 : *(it - 1);
        const std::size_t prev = layout_.previousChar(line.text, rowStart, pos.offset);
        record.a = {pos.line, prev};
        record.charCode = charCode(std::string_view(line.text).substr(prev, pos.offset - prev));
        line.text.erase(prev, pos.offset - prev);
        rewrap(pos.line);
    } else {
        LineRecord& previous = lines_[pos.line - 1];
        record.a = {pos.line - 1, previous.text.size()};
        record.charCode = kLineBreakCode;
        record.flags |= lineEndFlags(previous.lineEnd);
        LineRecord& current = lines_[pos.line];
        previous.text += current.text;
        previous.lineEnd = current.lineEnd;
        viewLines_ -= current.rows();
        lines_.erase(pos.line);
        invalidateNumbering(pos.line);
        rewrap(pos.line - 1);
    }
    const LogicalPos caret = record.a;
    pushRecord(std::move(record));
    changed();
    return caret;
}

LogicalPos EditDocument::deleteForward(LogicalPos pos) {
    pos = clamp(pos);
    if (pos == endPos()) return pos;
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::DeletedForward);
    record.a = pos;
    record.c = pos;
    LineRecord& line = lines_[pos.line];
    if (pos.offset < line.text.size()) {
        const std::size_t len = layout_.charLength(line.text, pos.offset);
        record.b = {pos.line, pos.offset + len};
        record.charCode = charCode(std::string_view(line.text).substr(pos.offset, len));
        line.text.erase(pos.offset, len);
    } else {
        record.b = {pos.line + 1, 0};
        record.charCode = kLineBreakCode;
        record.flags |= lineEndFlags(line.lineEnd);
        LineRecord& next = lines_[pos.line + 1];
        line.text += next.text;
        line.lineEnd = next.lineEnd;
        viewLines_ -= next.rows();
        lines_.erase(pos.line + 1);
        invalidateNumbering(pos.line + 1);
    }
    rewrap(pos.line);
    pushRecord(std::move(record));
    changed();
    return pos;
}

LogicalPos EditDocument::deleteRange(LogicalPos a, LogicalPos b) {
    a = clamp(a);
    b = clamp(b);
    if (b < a) std::swap(a, b);
    if (a == b) return a;
    UndoRecord record;
    record.text = textRange(a, b);
    record.flags = static_cast<std::uint32_t>(record.text.size() > kSmallDeletionLimit ? UndoKind::DeletedBlock
                                                                                        : UndoKind::DeletedText);
    record.a = a;
    record.b = b;
    record.c = a;
    for (std::size_t i = a.line; i < b.line; ++i) record.lineEnds.push_back(lines_[i].lineEnd);
    LineRecord& first = lines_[a.line];
    if (a.line == b.line) {
        first.text.erase(a.offset, b.offset - a.offset);
    } else {
        LineRecord& last = lines_[b.line];
        first.text.erase(a.offset);
        first.text.append(last.text, b.offset);
        first.lineEnd = last.lineEnd;
        for (std::size_t i = a.line + 1; i <= b.line; ++i) viewLines_ -= lines_[i].rows();
        lines_.erase(a.line + 1, b.line + 1);
        invalidateNumbering(a.line + 1);
    }
    rewrap(a.line);
    pushRecord(std::move(record));
    changed();
    return a;
}

LogicalPos EditDocument::replaceRange(LogicalPos a, LogicalPos b, std::string_view text) {
    Group group(*this);
    return insertText(deleteRange(a, b), text);
}

void EditDocument::insertLineEndsAtWraps(std::size_t first, std::size_t last) {
    Group group(*this);
    last = std::min(last, lines_.size() - 1);
    for (std::size_t i = last + 1; i-- > first;) {
        const std::vector<std::uint32_t> breaks = lines_[i].breaks;
        const LineEnd end = lines_[i].lineEnd;
        for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) insertLineBreak({i, *it}, end, false);
    }
}

void EditDocument::indentLines(std::size_t first, std::size_t last) {
    last = std::min(last, lines_.size() - 1);
    if (first > last) return;
    for (std::size_t i = first; i <= last; ++i) {
        lines_[i].text.insert(0, 1, '\t');
        rewrap(i);
    }
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::Indented);
    record.a = {first, 0};
    record.b = {last, 0};
    record.c = {first, 0};
    pushRecord(std::move(record));
    changed();
}

void EditDocument::unindentLines(std::size_t first, std::size_t last) {
    Group group(*this);
    for (std::size_t i = first; i <= last && i < lines_.size(); ++i) unindentLine(i);
}

LogicalPos EditDocument::unindentLine(std::size_t index) {
    const std::string& text = lines_[index].text;
    const auto tab = static_cast<std::size_t>(layout_.tabSpace());
    std::size_t width = 0;
    std::size_t end = 0;
    while (width < tab && end < text.size()) {
        if (text[end] == ' ') {
            width += 1;
            end += 1;
        } else if (text[end] == '\t') {
            width += tab - width % tab;
            end += 1;
        } else if (text.compare(end, 2, "\x81\x40") == 0) {
            width += 2;
            end += 2;
        } else {
            break;
        }
    }
    return end > 0 ? deleteRange({index, 0}, {index, end}) : LogicalPos{index, 0};
}

// ---------------------------------------------------------------- undo and redo

LogicalPos EditDocument::applyInverse(const UndoRecord& r) {
    switch (r.kind()) {
    case UndoKind::TypedChar:
        return deleteBackward(r.b);
    case UndoKind::DeletedBack:
    case UndoKind::DeletedForward: {
        const LogicalPos after = r.charCode == kLineBreakCode ? insertLineBreak(r.a, r.lineEnd(), false)
                                                              : insertChar(r.a, charBytes(r.charCode));
        return r.kind() == UndoKind::DeletedBack ? after : r.a;
    }
    case UndoKind::InsertedText:
        return deleteRange(r.a, r.b);
    case UndoKind::Marker:
        return r.c;
    case UndoKind::DeletedText:
    case UndoKind::DeletedBlock:
        return insertText(r.a, r.text, &r.lineEnds);
    case UndoKind::Indented:
        for (std::size_t i = r.a.line; i <= r.b.line && i < lines_.size(); ++i) unindentLine(i);
        return {r.a.line, 0};
    }
    return r.c;
}

LogicalPos EditDocument::step(bool undo, LogicalPos caret) {
    auto& list = undo ? undo_ : redo_;
    if (list.empty()) return caret;
    undoing_ = undo;
    redoing_ = !undo;
    quietly([&] {
        Group group(*this);
        while (!list.empty()) {
            const UndoRecord record = std::move(list.back());
            list.pop_back();
            caret = applyInverse(record);
            setModifiedFlag((record.flags & undo_flag::kModified) != 0);
            if (!record.chained()) break;
        }
    });
    undoing_ = redoing_ = false;
    chain_ = false;
    return caret;
}

LogicalPos EditDocument::undo(LogicalPos caret) { return step(true, caret); }
LogicalPos EditDocument::redo(LogicalPos caret) { return step(false, caret); }

// ---------------------------------------------------------------- positions

std::uint64_t EditDocument::logicalToSerial(LogicalPos pos) const {
    pos = clamp(pos);
    std::uint64_t serial = 0;
    for (std::size_t i = 0; i < pos.line; ++i) serial += lines_[i].text.size() + lineEndSize(lines_[i].lineEnd);
    return serial + pos.offset;
}

LogicalPos EditDocument::serialToLogical(std::uint64_t serial) const {
    std::size_t i = 0;
    for (; i + 1 < lines_.size(); ++i) {
        const std::uint64_t size = lines_[i].text.size() + lineEndSize(lines_[i].lineEnd);
        if (serial < size) break;
        serial -= size;
    }
    return {i, static_cast<std::size_t>(std::min<std::uint64_t>(serial, lines_[i].text.size()))};
}

ViewPos EditDocument::logicalToView(LogicalPos pos) const {
    pos = clamp(pos);
    const LineRecord& line = lines_[pos.line];
    const auto it = std::upper_bound(line.breaks.begin(), line.breaks.end(), pos.offset);
    const auto k = static_cast<std::size_t>(it - line.breaks.begin());
    const std::size_t rowStart = k == 0 ? 0 : line.breaks[k - 1];
    return {firstViewLine(pos.line) + k, layout_.columns(line.text, rowStart, pos.offset)};
}

LogicalPos EditDocument::viewToLogical(ViewPos pos, int rounding) const {
    if (pos.row >= viewLines_) return endPos();
    const RowSpan span = rowSpan(pos.row);
    return {span.line, layout_.offsetAtColumn(lines_[span.line].text, span.start, span.end, pos.column, rounding)};
}

// ---------------------------------------------------------------- loading

void EditDocument::beginLoad() {
    clear();
    lines_.clear();
    viewLines_ = 0;
    layout_.resetMargin();
}

void EditDocument::appendLoadedLine(std::string text, LineEnd end) {
    LineRecord& line = lines_.emplace_back();
    line.text = std::move(text);
    line.lineEnd = end;
    line.breaks = layout_.wrap(line.text);
    line.firstViewLine = viewLines_;
    viewLines_ += line.rows();
}

void EditDocument::endLoad() {
    if (lines_.empty()) {
        lines_.emplace_back();
        viewLines_ = 1;
    }
    numbered_ = lines_.size();
    undo_.clear();
    redo_.clear();
    setModified(false);
}

}  // namespace tolvar::quillo
