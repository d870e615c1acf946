/*
 * Keeps the text as lines in a LineStore, each line with its own line-end kind, and carries out
 * every edit together with its undo bookkeeping. Each edit method clamps its positions, changes
 * the lines, tells the listeners, pushes an UndoRecord through pushRecord and then calls
 * changed(). Undo and redo pop records and apply the opposite edit through the same edit methods.
 * While undoing_ or redoing_ is set, pushRecord sends that edit's record to the other list. Group
 * and chain_ mark records made within one compound edit as chained, so that one undo step replays
 * the whole edit. quietly keeps the modified flag from being reported until a compound change
 * ends.
 */
#include "editor/core/edit_document.h"

#include <algorithm>
#include <utility>

#include "platform/line_ends.h"

namespace tolvar::quillo {

namespace {

// One line of text split off by splitAtLineEnds, with the kind of line end that followed it.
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
        // A two-byte match is CR LF; a one-byte match is CR or LF, decided by the byte itself.
        LineEnd end = found.size == 2 ? LineEnd::CrLf : text[found.at] == '\r' ? LineEnd::Cr : LineEnd::Lf;
        // Only the first kinds->size() breaks take a given kind. When undoing a deletion, these
        // kinds come from the same lines textRange wrote, so the restored line ends match the
        // originals.
        if (kinds && pieces.size() < kinds->size()) end = (*kinds)[pieces.size()];
        pieces.push_back({text.substr(start, found.at - start), end});
        start = found.at + lineEndSize(end);
    }
    // The text after the last line end always becomes a final piece. For example, "ab\r\ncd" gives
    // "ab" and "cd", and "ab\n" gives "ab" and "".
    pieces.push_back({text.substr(start), LineEnd::CrLf});
    return pieces;
}

// Reverses charCode: a code above 0xFF becomes two bytes, high byte first, so 0x8140 gives the
// bytes 0x81 0x40.
std::string charBytes(std::uint16_t code) {
    if (code > 0xFF) return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return std::string(1, static_cast<char>(code));
}

// A two-byte character packs its lead byte into the high half. Otherwise only the first byte
// counts, so callers must pass at least one byte.
std::uint16_t charCode(std::string_view bytes) {
    if (bytes.size() == 2) {
        return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                          static_cast<unsigned char>(bytes[1]));
    }
    return static_cast<unsigned char>(bytes[0]);
}

}  // namespace

EditDocument::EditDocument(const EditorSettings& settings, const LeadByteTable& leadBytes)
    : settings_(settings), leadBytes_(leadBytes) {}

// Only the address is stored, so a listener must be removed before it is destroyed.
void EditDocument::addListener(DocumentListener& listener) { listeners_.push_back(&listener); }

void EditDocument::removeListener(DocumentListener& listener) { std::erase(listeners_, &listener); }

// A single refusing listener blocks the insertion for all of them.
bool EditDocument::acceptsLines(std::size_t count) const {
    return std::all_of(listeners_.begin(), listeners_.end(),
                       [count](const DocumentListener* l) { return l->acceptsLines(count); });
}

void EditDocument::announceChanged(std::size_t first, std::size_t count) {
    for (DocumentListener* l : listeners_) l->linesChanged(first, count);
}
void EditDocument::announceInserted(std::size_t at, std::size_t count) {
    for (DocumentListener* l : listeners_) l->linesInserted(at, count);
}
void EditDocument::announceRemoved(std::size_t at, std::size_t count) {
    for (DocumentListener* l : listeners_) l->linesRemoved(at, count);
}
void EditDocument::announceReset() {
    for (DocumentListener* l : listeners_) l->documentReset();
}

// ---------------------------------------------------------------- whole text

void EditDocument::clear() {
    // Empties the undo and redo lists as well; the modified flag and readCode_ are left as they
    // were.
    lines_.reset();
    undo_.clear();
    redo_.clear();
    undoing_ = redoing_ = chain_ = false;
    announceReset();
}

// Runs inside quietly, so a document that was modified reports the change to unmodified only once,
// at the end.
void EditDocument::replaceAllText(std::string_view text) {
    quietly([&] {
        lines_.clear();
        for (const Piece& piece : splitAtLineEnds(text, nullptr)) lines_.append(piece.text, piece.end);
        undo_.clear();
        redo_.clear();
        undoing_ = redoing_ = chain_ = false;
        announceReset();
        setModified(false);
    });
}

void EditDocument::adoptLoaded(LineStore&& lines, int code) {
    lines_ = std::move(lines);
    // A loaded store with no lines is reset rather than kept empty.
    if (lines_.size() == 0) lines_.reset();
    readCode_ = code;
    undo_.clear();
    redo_.clear();
    undoing_ = redoing_ = chain_ = false;
    announceReset();
    setModified(false);
}

// Includes every line end except the one after the last line, which textRange never writes.
std::string EditDocument::text() const { return textRange({0, 0}, endPos()); }

// The prefix goes before every line of the range, including the first, which starts at a.offset.
// For example, with prefix ">" and two whole lines "ab" and "cd", the result is ">ab", the first
// line's end, then ">cd".
std::string EditDocument::textRange(LogicalPos a, LogicalPos b, std::string_view prefix) const {
    a = clamp(a);
    b = clamp(b);
    if (b < a) std::swap(a, b);
    std::string out;
    for (std::size_t i = a.line; i <= b.line; ++i) {
        const std::string_view t = lines_.text(i);
        const std::size_t from = i == a.line ? a.offset : 0;
        const std::size_t to = i == b.line ? b.offset : t.size();
        out += prefix;
        out += t.substr(from, to - from);
        if (i < b.line) out += lineEndBytes(lines_.end(i));
    }
    return out;
}

// A line past the end gives endPos(), and an offset past the line's length is cut to that length.
// For example, {2, 99} on a 5-byte line gives {2, 5}.
LogicalPos EditDocument::clamp(LogicalPos pos) const {
    if (pos.line >= lines_.size()) return endPos();
    pos.offset = std::min(pos.offset, lines_.length(pos.line));
    return pos;
}

std::string EditDocument::logicalLineText(std::size_t index, bool withEnd) const {
    if (index >= lines_.size()) return {};
    std::string out(lines_.text(index));
    // The last line never gets a line end, even when withEnd is set.
    if (withEnd && index + 1 < lines_.size()) out += lineEndBytes(lines_.end(index));
    return out;
}

// ---------------------------------------------------------------- records

void EditDocument::pushRecord(UndoRecord record) {
    // kModified records whether the text was modified before this edit, so undoing the edit can
    // restore that state.
    if (modified_) record.flags |= undo_flag::kModified;
    // Every record after the first one pushed inside a Group is marked as chained to the record
    // before it.
    if (chain_) record.flags |= undo_flag::kChained;
    // A fresh edit discards the redo list, while undo and redo keep both lists.
    if (!undoing_ && !redoing_) redo_.clear();
    auto& list = undoing_ ? redo_ : undo_;
    list.push_back(std::move(record));
    // Beyond kMaxUndoRecords the oldest record is dropped.
    if (list.size() > kMaxUndoRecords) list.pop_front();
    // A record pushed inside a Group sets chain_, so the next push in the same group is chained to
    // it.
    chain_ = groupDepth_ > 0;
    // Counted so that Group can tell whether anything was recorded while it was open.
    ++pushCount_;
}

void EditDocument::changed() {
    setModifiedFlag(true);
    if (onChange) onChange();
}

// Reports only real changes, and reports nothing while quiet_ is set; quietly reports the final
// state instead.
void EditDocument::setModifiedFlag(bool modified) {
    if (modified == modified_) return;
    modified_ = modified;
    if (onModifiedChanged && !quiet_) onModifiedChanged(modified);
}

// Runs a compound change and reports the modified flag once, as it ends up.
template <typename F>
void EditDocument::quietly(F&& change) {
    // Saves quiet_ and restores it afterwards, so nested calls work. Only the outermost call
    // reports, and only if the flag ends up different from where it started. For example, an undo
    // that goes from modified to unmodified and back reports nothing.
    const bool before = modified_;
    const bool outer = quiet_;
    quiet_ = true;
    change();
    quiet_ = outer;
    if (!quiet_ && modified_ != before && onModifiedChanged) onModifiedChanged(modified_);
}

void EditDocument::setModified(bool modified) {
    // Once the text is saved, undoing any existing record must return to a modified state, so
    // every record is flagged that way.
    if (!modified) markSaved();
    setModifiedFlag(modified);
    if (onChange) onChange();
}

void EditDocument::markSaved() {
    for (UndoRecord& r : undo_) r.flags |= undo_flag::kModified;
    for (UndoRecord& r : redo_) r.flags |= undo_flag::kModified;
}

// Remembers chain_ and the push count at the start, so the destructor can tell whether this group
// recorded anything.
EditDocument::Group::Group(EditDocument& doc) : doc_(doc), chain_(doc.chain_), pushes_(doc.pushCount_) {
    ++doc_.groupDepth_;
}

EditDocument::Group::~Group() {
    // When the outermost group closes, chain_ is cleared if anything was pushed, so the next edit
    // starts a new undo step. If nothing was pushed, chain_ goes back to its value at the start.
    if (--doc_.groupDepth_ == 0) doc_.chain_ = doc_.pushCount_ == pushes_ && chain_;
}

// ---------------------------------------------------------------- editing

LogicalPos EditDocument::insertText(LogicalPos pos, std::string_view text) { return insertText(pos, text, nullptr); }

// A single piece is inserted in place. Otherwise the line is replaced by the head of the line plus
// the first piece, the middle pieces, and the last piece plus the tail of the line, which keeps
// the line's original end. For example, inserting "X\nY" at offset 2 of "abcd" gives "abX" and
// "Ycd" and returns {line + 1, 1}.
LogicalPos EditDocument::insertText(LogicalPos pos, std::string_view text, const std::vector<LineEnd>* lineEnds) {
    pos = clamp(pos);
    if (text.empty()) return pos;
    const std::vector<Piece> pieces = splitAtLineEnds(text, lineEnds);
    LogicalPos end;
    if (pieces.size() == 1) {
        lines_.insertBytes(pos.line, pos.offset, text);
        announceChanged(pos.line);
        end = {pos.line, pos.offset + text.size()};
    } else {
        // If a listener refuses the new lines, nothing changes and no record is pushed.
        if (!acceptsLines(pieces.size() - 1)) return pos;
        const std::string_view line = lines_.text(pos.line);
        std::string first(line.substr(0, pos.offset));
        first += pieces.front().text;
        std::string last(pieces.back().text);
        last += line.substr(pos.offset);
        std::vector<LineText> replacement;
        replacement.reserve(pieces.size());
        replacement.push_back({first, pieces.front().end});
        for (std::size_t i = 1; i + 1 < pieces.size(); ++i) replacement.push_back({pieces[i].text, pieces[i].end});
        replacement.push_back({last, lines_.end(pos.line)});
        lines_.replaceLines(pos.line, 1, replacement);
        announceChanged(pos.line);
        announceInserted(pos.line + 1, pieces.size() - 1);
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

// Inserts the bytes without splitting at line ends. The record keeps the character code, so undo
// can delete exactly this character.
LogicalPos EditDocument::insertChar(LogicalPos pos, std::string_view character) {
    pos = clamp(pos);
    if (character.empty()) return pos;
    lines_.insertBytes(pos.line, pos.offset, character);
    announceChanged(pos.line);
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
    if (!acceptsLines(1)) return pos;
    std::string indent;
    // Indentation is not copied while undoing or redoing, because the indent was recorded as its
    // own chained insertion and is replayed separately.
    if (autoIndent && !undoing_ && !redoing_) {
        const std::string_view text = lines_.text(pos.line);
        std::size_t run = 0;
        while (run < text.size()) {
            if (text[run] == ' ' || text[run] == '\t') {
                ++run;
            } else if (text.substr(run, 2) == "\x81\x40") {
                run += 2;
            } else {
                break;
            }
        }
        // The run is copied only when the break falls at or after its end, so breaking inside the
        // leading whitespace adds no indent.
        if (pos.offset >= run) indent = text.substr(0, run);
    }
    lines_.splitLine(pos.line, pos.offset, end);
    announceChanged(pos.line);
    announceInserted(pos.line + 1, 1);

    // Groups the line-break record with the indent insertion below, so that one undo step removes
    // both.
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
    // There is nothing to delete at the very start of the text.
    if (pos.line == 0 && pos.offset == 0) return pos;
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::DeletedBack);
    record.b = pos;
    record.c = pos;
    if (pos.offset > 0) {
        const std::string_view text = lines_.text(pos.line);
        // The lead-byte table finds where the previous character starts, so a two-byte character
        // is deleted whole.
        const std::size_t prev = leadBytes_.previousChar(text, pos.offset);
        record.a = {pos.line, prev};
        record.charCode = charCode(text.substr(prev, pos.offset - prev));
        lines_.eraseBytes(pos.line, prev, pos.offset - prev);
        announceChanged(pos.line);
    } else {
        // At the start of a line, the previous line is joined to this one. The record keeps the
        // kind of the removed line end in its flags, and undo uses that kind to restore it.
        record.a = {pos.line - 1, lines_.length(pos.line - 1)};
        record.charCode = kLineBreakCode;
        record.flags |= lineEndFlags(lines_.end(pos.line - 1));
        lines_.joinLines(pos.line - 1);
        announceRemoved(pos.line, 1);
        announceChanged(pos.line - 1);
    }
    const LogicalPos caret = record.a;
    pushRecord(std::move(record));
    changed();
    return caret;
}

LogicalPos EditDocument::deleteForward(LogicalPos pos) {
    pos = clamp(pos);
    // At the end of the text there is nothing left to delete.
    if (pos == endPos()) return pos;
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::DeletedForward);
    record.a = pos;
    record.c = pos;
    const std::string_view text = lines_.text(pos.line);
    if (pos.offset < text.size()) {
        const std::size_t len = leadBytes_.charLength(text, pos.offset);
        record.b = {pos.line, pos.offset + len};
        record.charCode = charCode(text.substr(pos.offset, len));
        lines_.eraseBytes(pos.line, pos.offset, len);
    } else {
        // At the end of a line, the next line is joined to this one; the caret stays where it is.
        record.b = {pos.line + 1, 0};
        record.charCode = kLineBreakCode;
        record.flags |= lineEndFlags(lines_.end(pos.line));
        lines_.joinLines(pos.line);
        announceRemoved(pos.line + 1, 1);
    }
    announceChanged(pos.line);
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
    // Deletions larger than kSmallDeletionLimit bytes are recorded as DeletedBlock, and smaller
    // ones as DeletedText; both are undone the same way.
    record.flags = static_cast<std::uint32_t>(record.text.size() > kSmallDeletionLimit ? UndoKind::DeletedBlock
                                                                                        : UndoKind::DeletedText);
    record.a = a;
    record.b = b;
    record.c = a;
    // Keeps the end kind of each line broken inside the range, so that re-inserting record.text
    // restores them exactly.
    for (std::size_t i = a.line; i < b.line; ++i) record.lineEnds.push_back(lines_.end(i));
    if (a.line == b.line) {
        lines_.eraseBytes(a.line, a.offset, b.offset - a.offset);
    } else {
        std::string joined(lines_.text(a.line).substr(0, a.offset));
        joined += lines_.text(b.line).substr(b.offset);
        const LineText line{joined, lines_.end(b.line)};
        lines_.replaceLines(a.line, b.line - a.line + 1, std::span(&line, 1));
        announceRemoved(a.line + 1, b.line - a.line);
    }
    announceChanged(a.line);
    pushRecord(std::move(record));
    changed();
    return a;
}

LogicalPos EditDocument::replaceRange(LogicalPos a, LogicalPos b, std::string_view text) {
    // The deletion and the insertion are chained, so one undo step restores the replaced text.
    // Empty text records only the deletion.
    Group group(*this);
    return insertText(deleteRange(a, b), text);
}

void EditDocument::indentLines(std::size_t first, std::size_t last) {
    // last is cut to the final line. The whole block is recorded as one Indented record rather
    // than one record per line.
    last = std::min(last, lines_.size() - 1);
    if (first > last) return;
    for (std::size_t i = first; i <= last; ++i) lines_.insertBytes(i, 0, "\t");
    announceChanged(first, last - first + 1);
    UndoRecord record;
    record.flags = static_cast<std::uint32_t>(UndoKind::Indented);
    record.a = {first, 0};
    record.b = {last, 0};
    record.c = {first, 0};
    pushRecord(std::move(record));
    changed();
}

void EditDocument::unindentLines(std::size_t first, std::size_t last) {
    // Each line's unindent records its own deletion, and the group chains them into one undo step.
    // Lines with no indent record nothing.
    Group group(*this);
    for (std::size_t i = first; i <= last && i < lines_.size(); ++i) unindentLine(i);
}

// Removes leading blanks worth up to one tab stop. With a tab stop of 4, "  \tx" counts widths 2
// and then 4 and removes 3 bytes, while five spaces stop at width 4 and remove 4 bytes.
LogicalPos EditDocument::unindentLine(std::size_t index) {
    const std::string_view text = lines_.text(index);
    const auto tab = static_cast<std::size_t>(settings_.tabStop());
    std::size_t width = 0;
    std::size_t end = 0;
    while (width < tab && end < text.size()) {
        if (text[end] == ' ') {
            width += 1;
            end += 1;
        } else if (text[end] == '\t') {
            width += tab - width % tab;
            end += 1;
        } else if (text.substr(end, 2) == "\x81\x40") {
            width += 2;
            end += 2;
        } else {
            break;
        }
    }
    return end > 0 ? deleteRange({index, 0}, {index, end}) : LogicalPos{index, 0};
}

void EditDocument::setAllLineEnds(LineEnd end) {
    // The last line has no end to set. No record is pushed and no listener is told.
    for (std::size_t i = 0; i + 1 < lines_.size(); ++i) lines_.setEnd(i, end);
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
        // Undoing a backspace leaves the caret after the restored character; undoing a forward
        // delete leaves it at the character, where it was before the delete.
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
        // An indent added one leading tab, and unindenting a line that starts with a tab removes
        // exactly that tab, since the tab reaches one full tab stop.
        for (std::size_t i = r.a.line; i <= r.b.line && i < lines_.size(); ++i) unindentLine(i);
        return {r.a.line, 0};
    }
    return r.c;
}

// Setting undoing_ or redoing_ makes each inverse edit record itself into the other list. The
// Group chains those inverse records, so a redo replays the whole step.
LogicalPos EditDocument::step(bool undo, LogicalPos caret) {
    auto& list = undo ? undo_ : redo_;
    if (list.empty()) return caret;
    undoing_ = undo;
    redoing_ = !undo;
    quietly([&] {
        Group group(*this);
        // Pops records until one that is not chained has been applied. For example, a group that
        // recorded A, then B and C (both chained) is undone as C, B, A.
        while (!list.empty()) {
            const UndoRecord record = std::move(list.back());
            list.pop_back();
            caret = applyInverse(record);
            // Restores the modified state saved with the record; quietly reports only the state
            // the step ends in.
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
    // Adds each earlier line's length plus the size of its line end. For example, "ab" ending in
    // CR LF followed by "c" ending in LF puts {2, 0} at 4 + 2 = 6.
    for (std::size_t i = 0; i < pos.line; ++i) serial += lines_.length(i) + lineEndSize(lines_.end(i));
    return serial + pos.offset;
}

LogicalPos EditDocument::serialToLogical(std::uint64_t serial) const {
    std::size_t i = 0;
    // The last line absorbs any remainder, so a serial past the end gives the last line's length.
    // A serial that lands inside a line end, such as 3 in "ab" followed by CR LF, maps to the end
    // of that line, {0, 2}.
    for (; i + 1 < lines_.size(); ++i) {
        const std::uint64_t size = lines_.length(i) + lineEndSize(lines_.end(i));
        if (serial < size) break;
        serial -= size;
    }
    return {i, static_cast<std::size_t>(std::min<std::uint64_t>(serial, lines_.length(i)))};
}

}  // namespace tolvar::quillo
