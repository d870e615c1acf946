/*
 * Runs the editor's commands against an EditDocument, with the caret kept as a logical position
 * and the selection kept as view rows and columns through rows_. execCommand sends movements to
 * move and looks up every other command in a static table, gated by read-only or by queryStatus.
 * Edits go through the document, often inside an EditDocument::Group so that one undo takes back
 * the whole command. After changes that reshape rows, rewrapAll maps a character selection back
 * into view positions. The search commands keep their history in the registry, and messages and
 * the clipboard go through the host.
 */
#include "editor/core/editor_core.h"

#include <algorithm>
#include <cstdio>

#include "editor/core/char_class.h"
#include "editor/core/document_files.h"
#include "editor/core/file_codec.h"
#include "editor/core/editor_commands.h"
#include "editor/core/jis_codes.h"
#include "editor/core/text_search.h"
#include "platform/codepage.h"
#include "platform/line_ends.h"
#include "platform/registry.h"

namespace tolvar::quillo {

namespace {

// Message templates for a failed search; withString fills in their %s.
constexpr const char* kNotFoundUp = "現在位置より上には %s は見つかりませんでした";
constexpr const char* kNotFoundDown = "現在位置より下には %s は見つかりませんでした";
constexpr const char* kNotFoundAll = "すべての文章に %s は見つかりませんでした";

// The first %s receives the pattern, converted from code page 932 to UTF-8 with bad bytes
// replaced, because the templates are UTF-8 while the document's text is not.
std::string withString(std::string_view message, std::string_view cp932) {
    std::string text(message);
    text.replace(text.find("%s"), 2, tolvar::cp932ToUtf8(cp932, tolvar::OnInvalid::Replace));
    return text;
}

// A lone CR also ends a line. The views point into text, so text must outlive the returned vector.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    tolvar::forEachLine(text, tolvar::LoneCr::EndsLine, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

}  // namespace

// document_ is given layout_'s lead-byte table, so layout_ must be built before document_, and
// rows_ and lineColours_ need document_.
EditorCore::EditorCore(EditorSettings& settings, EditorHost& host, tolvar::Registry& registry)
    : settings_(settings),
      host_(host),
      registry_(registry),
      layout_(settings),
      document_(settings, layout_.leadBytes()),
      rows_(document_, layout_),
      lineColours_(document_) {}

tolvar::Registry& EditorCore::registry() const { return registry_; }

// ---------------------------------------------------------------- caret and selection

void EditorCore::setCaret(LogicalPos pos) { caret_ = document_.clamp(pos); }

// The goal column follows the caret after every action except a vertical move. For example, with
// the caret at column 20, moving down to a 5-column row puts the caret at column 5 but keeps the
// goal at 20, so the next row down is entered at column 20 again.
void EditorCore::endAction() {
    if (!keepGoalColumn_) goalColumn_ = caretView().column;
    keepGoalColumn_ = false;
}

void EditorCore::move(cmd::Movement movement) {
    using namespace cmd;
    // Scrolling by a row moves the view only; the caret and the selection are untouched.
    if (movement == kScrollUp || movement == kScrollDown) {
        host_.scrollRows(movement == kScrollUp ? -1 : 1);
        return;
    }
    bool extend = false;
    const Movement plain = plainMovement(movement, extend);
    moveCaret(movementTarget(plain), extend);
    // A page move also scrolls by a page, so the caret keeps its place on screen.
    if (plain == kPageDown || plain == kPageUp) host_.scrollRows(plain == kPageDown ? host_.pageRows() : -host_.pageRows());
    // Marks vertical moves so that the following endAction leaves goalColumn_ alone.
    keepGoalColumn_ = plain == kRowDown || plain == kRowUp || plain == kPageDown || plain == kPageUp;
}

LogicalPos EditorCore::movementTarget(cmd::Movement plain) const {
    using namespace cmd;
    const LogicalPos caret = caret_;
    const ViewPos view = caretView();
    const std::string_view text = document_.lineText(caret.line);
    const LeadByteTable& lead = layout_.leadBytes();
    // Rows keep to the goal column.
    const auto rowAt = [&](long row) {
        const long last = static_cast<long>(rows_.viewLineCount()) - 1;
        return rows_.viewToLogical({static_cast<std::size_t>(std::clamp<long>(row, 0, last)), goalColumn_}, -1);
    };
    const auto isBlank = [&](std::size_t at) { return charClassAt(text, at, lead) == kSpace; };
    const long row = static_cast<long>(view.row);
    switch (plain) {
    case kRowDown: return rowAt(row + 1);
    case kRowUp: return rowAt(row - 1);
    case kPageDown: return rowAt(row + host_.pageRows());
    case kPageUp: return rowAt(row - host_.pageRows());
    case kCharRight:
        // Steps over a whole character, so a lead-trail pair is passed in one move. At the end of
        // a line the caret goes to the start of the next line, and at the end of the text it
        // stays.
        if (caret.offset < text.size()) return {caret.line, caret.offset + layout_.charLength(text, caret.offset)};
        return caret.line + 1 < document_.lineCount() ? LogicalPos{caret.line + 1, 0} : caret;
    case kCharLeft:
        // previousChar lands on the start of a lead-trail pair rather than on its trail byte.
        if (caret.offset > 0) return {caret.line, lead.previousChar(text, caret.offset)};
        return caret.line > 0 ? LogicalPos{caret.line - 1, document_.lineLength(caret.line - 1)} : caret;
    case kRowStart: {
        const auto span = rows_.rowSpan(view.row);
        return {span.line, span.start};
    }
    case kRowEnd: {
        const auto span = rows_.rowSpan(view.row);
        return {span.line, span.end};
    }
    case kTextStart: return {0, 0};
    case kTextEnd: return document_.endPos();
    case kWordRight: {
        // At or past the line end, a word move goes to the next line's start, as a character move
        // does.
        if (caret.offset >= text.size()) {
            return caret.line + 1 < document_.lineCount() ? LogicalPos{caret.line + 1, 0} : caret;
        }
        // Goes to the end of the span that wordAt finds at the caret, then past any blanks after
        // it.
        std::size_t at = wordAt(text, caret.offset, lead).second;
        while (at < text.size() && isBlank(at)) ++at;
        return {caret.line, at};
    }
    case kWordLeft: {
        if (caret.offset == 0) {
            return caret.line > 0 ? LogicalPos{caret.line - 1, document_.lineLength(caret.line - 1)} : caret;
        }
        // Steps back one character, skips blanks backwards (stopping at offset 0), then goes to
        // the start of the span found there.
        std::size_t at = lead.previousChar(text, caret.offset);
        while (at > 0 && isBlank(at)) at = lead.previousChar(text, at);
        return {caret.line, wordAt(text, at, lead).first};
    }
    case kLineStart: return {caret.line, 0};
    case kLineEnd: return {caret.line, text.size()};
    default: return caret;
    }
}

// Line selection always covers whole rows: from the start of the upper row to the start of the row
// after the lower one, or to the end of the text when the lower row is the last. The order of from
// and to does not matter.
void EditorCore::selectRows(std::size_t from, std::size_t to) {
    const std::size_t first = std::min(from, to), last = std::max(from, to);
    selection_.anchor = {first, 0};
    selection_.extent = last + 1 < rows_.viewLineCount() ? ViewPos{last + 1, 0}
                                                             : rows_.logicalToView(document_.endPos());
}

// The position is clamped first. A line selection is re-spanned from its starting row to the new
// row. Extending, or any move while a select mode is on, opens a selection anchored at the old
// caret if none exists. A plain move drops the selection.
void EditorCore::moveCaret(LogicalPos pos, bool extend) {
    pos = document_.clamp(pos);
    if (selection_.exists && selection_.line && (extend || selection_.mode)) {
        selectRows(selection_.lineRow, rows_.logicalToView(pos).row);
    } else if (extend || selection_.mode) {
        if (!selection_.exists) {
            selection_.exists = true;
            selection_.anchor = caretView();
        }
        selection_.extent = rows_.logicalToView(pos);
    } else {
        selection_.exists = false;
    }
    setCaret(pos);
}

// The caret goes to extent, so callers choose which end holds the caret by the order of the
// arguments.
void EditorCore::selectRange(LogicalPos anchor, LogicalPos extent) {
    selection_ = Selection{};
    selection_.exists = true;
    selection_.anchor = rows_.logicalToView(anchor);
    selection_.extent = rows_.logicalToView(extent);
    setCaret(extent);
}

// The corners are kept as view positions as given, so they may lie beyond the ends of shorter
// rows.
void EditorCore::selectBox(ViewPos anchor, ViewPos extent) {
    selection_ = Selection{};
    selection_.exists = true;
    selection_.box = true;
    selection_.anchor = anchor;
    selection_.extent = extent;
    setCaret(rows_.viewToLogical(extent, -1));
}

void EditorCore::cancelSelection() { selection_ = Selection{}; }

LogicalPos EditorCore::selectionStart() const {
    if (!selection_.exists) return caret_;
    // A box's logical start is its top row at the box's left column, which need not be the anchor.
    if (selection_.box) return rows_.viewToLogical({selection_.start().row, selection_.firstColumn()}, -1);
    return rows_.viewToLogical(selection_.start(), -1);
}

LogicalPos EditorCore::selectionEnd() const {
    if (!selection_.exists) return caret_;
    if (selection_.box) return rows_.viewToLogical({selection_.end().row, selection_.lastColumn()}, -1);
    return rows_.viewToLogical(selection_.end(), -1);
}

std::string EditorCore::selectedText(std::string_view prefix) const {
    if (!selection_.exists) return {};
    // A character selection is copied with each line's own line end; a box selection is built row
    // by row below.
    if (!selection_.box) return document_.textRange(selectionStart(), selectionEnd(), prefix);
    std::string out;
    const std::size_t first = selection_.start().row;
    // The bottom row is clamped to the last view row, in case the rows have shrunk since the box
    // was made.
    const std::size_t last = std::min(selection_.end().row, rows_.viewLineCount() - 1);
    for (std::size_t row = first; row <= last; ++row) {
        const auto span = rows_.rowSpan(row);
        const std::string_view text = document_.lineText(span.line);
        const std::size_t from = layout_.offsetAtColumn(text, span.start, span.end, selection_.firstColumn(), -1);
        const std::size_t to = layout_.offsetAtColumn(text, span.start, span.end, selection_.lastColumn(), -1);
        out += prefix;
        out.append(text, from, to - from);
        // Box rows are joined with CRLF, and no line end follows the last row.
        if (row < last) out += "\r\n";
    }
    return out;
}

void EditorCore::deleteSelection() {
    if (!selection_.exists) return;
    if (selection_.box) {
        // One group, so undo restores the whole box in one step.
        EditDocument::Group group(document_);
        const std::size_t first = selection_.start().row;
        const std::size_t last = std::min(selection_.end().row, rows_.viewLineCount() - 1);
        const std::size_t c0 = selection_.firstColumn(), c1 = selection_.lastColumn();
        // Works from the bottom row up. Deleting from a row shifts the later rows of the same
        // logical line, so the rows still to do must be above it.
        for (std::size_t row = last + 1; row-- > first;) {
            const auto span = rows_.rowSpan(row);
            const std::string_view text = document_.lineText(span.line);
            const std::size_t from = layout_.offsetAtColumn(text, span.start, span.end, c0, -1);
            const std::size_t to = layout_.offsetAtColumn(text, span.start, span.end, c1, -1);
            document_.deleteRange({span.line, from}, {span.line, to});
        }
        // The caret goes to the box's top-left corner.
        setCaret(rows_.viewToLogical({first, c0}, -1));
    } else {
        setCaret(document_.deleteRange(selectionStart(), selectionEnd()));
    }
    cancelSelection();
}

void EditorCore::replaceSelection(std::string_view text) {
    // Deleting the selection and inserting the text undo together.
    EditDocument::Group group(document_);
    deleteSelection();
    setCaret(document_.insertText(caret_, text));
    cancelSelection();
}

void EditorCore::rewrapAll() {
    // A character selection is saved as logical positions and mapped back after rewrapping,
    // because its view positions change with the rows. A box keeps its view corners.
    const bool keep = selection_.exists && !selection_.box;
    const LogicalPos anchor = keep ? rows_.viewToLogical(selection_.anchor, -1) : LogicalPos{};
    const LogicalPos extent = keep ? rows_.viewToLogical(selection_.extent, -1) : LogicalPos{};
    rows_.rewrapAll();
    if (keep) {
        selection_.anchor = rows_.logicalToView(anchor);
        selection_.extent = rows_.logicalToView(extent);
    }
    // Re-clamps the caret, which may now lie beyond a shortened line.
    setCaret(caret_);
}

// ---------------------------------------------------------------- files

std::uint32_t EditorCore::LoadFile(const std::string& path) {
    // The caret and selection are reset only when the load succeeds; the error code is returned
    // unchanged.
    const std::uint32_t error = loadDocument(document_, path, settings_.kanjiRead);
    if (error == file_error::kOk) {
        cancelSelection();
        setCaret({0, 0});
    }
    return error;
}

std::uint32_t EditorCore::SaveFile(const std::string& path) {
    fileErrorText_.clear();
    if (settings_.readOnly) return file_error::kReadOnly;
    // With this setting and wrapping on, every wrap point becomes a real line end in the document
    // before it is written, so the save changes the text.
    if (settings_.saveInsertCR && settings_.wrapMode != LineWrap::None) insertWrapLineEnds(0, document_.lineCount() - 1);
    return saveDocument(document_, path, settings_, &fileErrorText_);
}

// ---------------------------------------------------------------- typing

void EditorCore::typeText(std::string_view text) {
    // Byte by byte, so a lead byte at the end of text waits in pendingLead_ for the next call.
    for (char c : text) typeByte(static_cast<unsigned char>(c));
}

void EditorCore::typeByte(unsigned char byte) {
    // A pending lead byte is dropped, so the next byte typed after read-only ends is not taken as
    // a trail byte.
    if (settings_.readOnly) {
        pendingLead_ = 0;
        host_.beep();
        return;
    }
    // Whatever byte follows a lead byte is used as its trail, before any CR, backspace or control
    // check.
    if (pendingLead_ != 0) {
        const char pair[2] = {static_cast<char>(pendingLead_), static_cast<char>(byte)};
        pendingLead_ = 0;
        typeCharacter(std::string_view(pair, 2));
        return;
    }
    // CR is turned into a line break; the line end kind is chosen by typeCharacter.
    if (byte == '\r') byte = '\n';
    if (layout_.leadBytes().isLead(byte)) {
        pendingLead_ = byte;
        return;
    }
    if (byte == 8) {
        backspace();
        return;
    }
    // Tab and line break always pass; other control bytes and DEL beep unless allowCtrlChars is
    // set.
    if ((byte < 0x20 || byte == 0x7F) && byte != '\n' && byte != '\t' && !settings_.allowCtrlChars) {
        host_.beep();
        return;
    }
    const char c = static_cast<char>(byte);
    typeCharacter(std::string_view(&c, 1));
}

void EditorCore::typeCharacter(std::string_view character) {
    const bool lineBreak = character == "\n";
    // The deleted selection and the typed character undo together.
    EditDocument::Group group(document_);
    if (selection_.exists) {
        // In overwrite mode a line break does not remove the selection, and an empty selection is
        // simply dropped.
        if ((settings_.overwrite && lineBreak) || !selection_.hasContent()) {
            cancelSelection();
        } else {
            deleteSelection();
        }
    }
    if (lineBreak) {
        // In overwrite mode a line break only moves the caret to the start of the next row. A new
        // line is added only on the last row.
        if (settings_.overwrite) {
            const ViewPos view = caretView();
            if (view.row + 1 < rows_.viewLineCount()) {
                setCaret(rows_.viewToLogical({view.row + 1, 0}, -1));
                return;
            }
        }
        // The new break takes the kind of line end the caret's line already has.
        setCaret(document_.insertLineBreak(caret_, document_.lineEnd(caret_.line), settings_.autoIndent));
        return;
    }
    // Overwriting replaces the character at the caret; at the line end nothing is removed, so a
    // line end is never overwritten.
    if (settings_.overwrite && caret_.offset < document_.lineLength(caret_.line)) document_.deleteForward(caret_);
    setCaret(document_.insertChar(caret_, character));
}

void EditorCore::backspace() {
    // A selection with content is deleted; an empty one is dropped, and the character before the
    // caret is removed instead.
    if (selection_.hasContent()) {
        deleteSelection();
        return;
    }
    cancelSelection();
    if (caret_ == LogicalPos{0, 0}) {
        host_.beep();
        return;
    }
    setCaret(document_.deleteBackward(caret_));
}

void EditorCore::insertLineBreakOfKind(LineEnd end) {
    EditDocument::Group group(document_);
    if (selection_.hasContent()) deleteSelection();
    cancelSelection();
    setCaret(document_.insertLineBreak(caret_, end, settings_.autoIndent));
}

// ---------------------------------------------------------------- row, word and line commands

bool EditorCore::refuseWhileReadOnly() {
    if (!settings_.readOnly) return false;
    host_.beep();
    return true;
}

// Deletes to the end of the caret's row, not its logical line; the selection is dropped even when
// there is nothing to delete.
void EditorCore::deleteToRowEnd() {
    cancelSelection();
    const auto span = rows_.rowSpan(caretView().row);
    const LogicalPos end{span.line, span.end};
    if (end <= caret_) return;
    setCaret(document_.deleteRange(caret_, end));
}

void EditorCore::deleteRow(bool cut) {
    cancelSelection();
    const std::size_t row = caretView().row;
    const auto span = rows_.rowSpan(row);
    const LogicalPos start{span.line, span.start};
    // The range runs to the start of the next row, which is the next line's start when this row
    // ends a line, or to the text end on the last row.
    const LogicalPos end =
        row + 1 < rows_.viewLineCount() ? rows_.viewToLogical({row + 1, 0}, -1) : document_.endPos();
    // A cut whose copy failed keeps the text rather than lose it.
    if (cut && !host_.putClipboard({document_.textRange(start, end), false})) return;
    setCaret(document_.deleteRange(start, end));
}

void EditorCore::deleteWord() {
    if (selection_.hasContent()) {
        deleteSelection();
        return;
    }
    cancelSelection();
    const std::string_view text = document_.lineText(caret_.line);
    // At a line end there is no word to delete and the line end is kept.
    if (caret_.offset >= text.size()) return;
    const auto [from, to] = wordAt(text, caret_.offset, layout_.leadBytes());
    setCaret(document_.deleteRange({caret_.line, from}, {caret_.line, to}));
}

void EditorCore::insertLineNear(bool below) {
    cancelSelection();
    const std::size_t line = caret_.line;
    // Above: breaks at offset 0 and puts the caret on the new first part. Below: breaks at the
    // line end and takes the position the document returns, which includes any auto indent. The
    // new line end is always CRLF.
    const LogicalPos at{line, below ? document_.lineLength(line) : 0};
    const LogicalPos after = document_.insertLineBreak(at, LineEnd::CrLf, settings_.autoIndent);
    setCaret(below ? after : LogicalPos{line, 0});
}

std::pair<std::size_t, std::size_t> EditorCore::selectedLines() const {
    const LogicalPos start = selectionStart();
    const LogicalPos end = selectionEnd();
    std::size_t last = end.line;
    if (end.offset == 0 && end.line > start.line) --last;
    return {start.line, last};
}

void EditorCore::insertWrapLineEnds(std::size_t first, std::size_t last) {
    {
        EditDocument::Group group(document_);
        // Lines before the end were still shown on screen only.
        last = std::min(last, document_.lineCount() - 1);
        // From the end, so that the lines and offsets still to do stay where they were.
        for (std::size_t i = last + 1; i-- > first;) {
            const auto wraps = rows_.breaks(i);
            // The breaks are copied because each inserted line end changes rows_ through its
            // listener. They are then inserted from the last to the first, so the earlier offsets
            // of the same line stay valid.
            const std::vector<std::uint32_t> breaks(wraps.begin(), wraps.end());
            const LineEnd end = document_.lineEnd(i);
            // Each new break takes the line's own line end and no indent.
            for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) document_.insertLineBreak({i, *it}, end, false);
        }
    }
    cancelSelection();
    // Re-clamps the caret, which stays at its old logical position.
    setCaret(caret_);
}

void EditorCore::removeLineEnds(std::size_t first, std::size_t last) {
    EditDocument::Group group(document_);
    // Each selected line joins its follower; after a join the same index holds
    // the next selected line.
    std::size_t i = first;
    // n counts the selected lines; i is the line being joined. With lines a, b, empty, c and first
    // 0, last 2: a and b join, then ab is followed by the empty line so i moves on, then the empty
    // line is skipped. The result is ab, empty, c.
    for (std::size_t n = first; n <= last && i + 1 < document_.lineCount(); ++n) {
        // A line end next to an empty line is kept, so blank lines that separate paragraphs
        // survive.
        if (document_.lineLength(i) > 0 && document_.lineLength(i + 1) > 0) {
            document_.deleteForward({i, document_.lineLength(i)});
        } else {
            ++i;
        }
    }
    cancelSelection();
    setCaret(caret_);
}

std::optional<std::string> EditorCore::characterCodeText() const {
    const std::string_view text = document_.lineText(caret_.line);
    char buffer[128];
    // Shows the character at the caret as UTF-8, with its Shift JIS and JIS codes for a two-byte
    // character or its hex byte for a one-byte character. Text longer than the buffer is cut off
    // by snprintf.
    if (caret_.offset < text.size()) {
        const std::size_t len = layout_.charLength(text, caret_.offset);
        const std::string shown =
            tolvar::cp932ToUtf8(std::string_view(text).substr(caret_.offset, len), tolvar::OnInvalid::Replace);
        const auto hi = static_cast<unsigned char>(text[caret_.offset]);
        if (len == 2) {
            const auto lo = static_cast<unsigned char>(text[caret_.offset + 1]);
            const BytePair jis = sjisToJis(hi, lo);
            std::snprintf(buffer, sizeof buffer, "%s\nShiftJIS: %04X\nJIS: %04X", shown.c_str(), (hi << 8) | lo,
                          (jis.first << 8) | jis.second);
        } else {
            std::snprintf(buffer, sizeof buffer, "%s\n%02X", shown.c_str(), hi);
        }
        return std::string(buffer);
    }
    // At the end of the last line there is nothing to show; at the end of any other line, its line
    // end kind and code are shown.
    if (caret_.line + 1 >= document_.lineCount()) return std::nullopt;
    switch (document_.lineEnd(caret_.line)) {
    case LineEnd::CrLf: std::snprintf(buffer, sizeof buffer, "%s\n%04X", "CR+LF", 0x0D0A); break;
    case LineEnd::Cr: std::snprintf(buffer, sizeof buffer, "%s\n%02X", "CR", 0x0D); break;
    case LineEnd::Lf: std::snprintf(buffer, sizeof buffer, "%s\n%02X", "LF", 0x0A); break;
    }
    return std::string(buffer);
}

// ---------------------------------------------------------------- clipboard

void EditorCore::copySelection(std::string_view prefix) {
    if (!selection_.hasContent()) return;
    // The box flag travels with the text, so paste knows to insert it as a column block.
    host_.putClipboard({selectedText(prefix), selection_.box});
}

void EditorCore::paste() {
    const std::optional<ClipboardText> content = host_.clipboard();
    // An empty clipboard leaves the selection as it is.
    if (!content) return;
    // The replaced selection and the pasted text undo together.
    EditDocument::Group group(document_);
    if (selection_.hasContent()) deleteSelection();
    cancelSelection();
    if (content->columnBlock) {
        pasteColumnBlock(content->text);
    } else {
        setCaret(document_.insertText(caret_, content->text));
    }
}

void EditorCore::pasteColumnBlock(std::string_view text) {
    const ViewPos origin = caretView();
    // Each clipboard line goes into the next view row at the caret's column.
    const std::vector<std::string_view> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t row = origin.row + i;
        while (row >= rows_.viewLineCount()) document_.insertLineBreak(document_.endPos(), LineEnd::CrLf, false);
        const auto span = rows_.rowSpan(row);
        const std::string_view line = document_.lineText(span.line);
        const std::size_t width = layout_.columns(line, span.start, span.end);
        // A row narrower than the column is padded with spaces. At column 8 in a row 3 columns
        // wide, 5 spaces then the text are added at the row end.
        if (width < origin.column) {
            std::string padded(origin.column - width, ' ');
            padded += lines[i];
            document_.insertText({span.line, span.end}, padded);
        } else {
            const std::size_t at = layout_.offsetAtColumn(line, span.start, span.end, origin.column, -1);
            document_.insertText({span.line, at}, lines[i]);
        }
    }
    // The caret returns to the block's top-left corner.
    setCaret(rows_.viewToLogical(origin, -1));
}

// ---------------------------------------------------------------- modes

void EditorCore::setWrapMode(LineWrap mode) {
    // Choosing the current mode does not rewrap.
    if (settings_.wrapMode == mode) return;
    settings_.wrapMode = mode;
    rewrapAll();
}

void EditorCore::undoOrRedo(bool undo) {
    // Refused while read-only, matching queryStatus. The caret goes where the document says the
    // undone change was.
    if (refuseWhileReadOnly()) return;
    cancelSelection();
    setCaret(undo ? document_.undo(caret_) : document_.redo(caret_));
}

// ---------------------------------------------------------------- search

SearchHistory EditorCore::history() const { return loadSearchHistory(registry(), regKey); }

bool EditorCore::search(bool down, std::string_view pattern, bool caseSensitive, const std::string& notFound) {
    // An empty pattern neither searches nor shows a message.
    if (pattern.empty()) return false;
    LogicalPos from = caret_;
    bool skip = false;
    // When the character selection already equals the pattern, the search starts at the selection
    // with skip set, so the same match is not found again.
    if (selection_.isCharacter() &&
        textEquals(selectedText(), pattern, caseSensitive, layout_.leadBytes())) {
        from = selectionStart();
        skip = true;
    }
    const std::optional<Match> match = findText(document_, pattern, caseSensitive, down, from, skip);
    if (!match) {
        host_.messageBox(withString(notFound, pattern), settings_.appName, EditorHost::Icon::Warning);
        return false;
    }
    // The match is selected with the caret at its start.
    selectRange(match->end, match->start);
    highlight_ = true;
    return true;
}

bool EditorCore::find(const std::string& pattern, bool caseSensitive, bool down) {
    if (pattern.empty()) return false;
    SearchHistory h = history();
    // Before searching, the pattern and case setting are saved to the registry history and kept
    // for the next find.
    pushHistory(h.find, pattern);
    h.caseSensitive = caseSensitive;
    saveSearchHistory(registry(), regKey, h);
    searchString_ = pattern;
    searchCase_ = caseSensitive;
    return search(down, pattern, caseSensitive, down ? kNotFoundDown : kNotFoundUp);
}

bool EditorCore::replace(const std::string& pattern, const std::string& replacement, bool caseSensitive) {
    if (refuseWhileReadOnly() || pattern.empty()) return false;
    SearchHistory h = history();
    pushHistory(h.find, pattern);
    pushHistory(h.replace, replacement);
    h.caseSensitive = caseSensitive;
    saveSearchHistory(registry(), regKey, h);
    searchString_ = pattern;
    searchCase_ = caseSensitive;
    // Only a selection that equals the pattern is replaced; the first press after a find replaces
    // it, while a press without such a selection only finds the next match.
    if (selection_.isCharacter() && textEquals(selectedText(), pattern, caseSensitive, layout_.leadBytes())) {
        EditDocument::Group group(document_);
        const LogicalPos start = selectionStart(), end = selectionEnd();
        cancelSelection();
        setCaret(document_.replaceRange(start, end, replacement));
    }
    // Always searches down for the following match after replacing.
    return search(true, pattern, caseSensitive, kNotFoundDown);
}

std::size_t EditorCore::replaceAll(const std::string& pattern, const std::string& replacement, bool caseSensitive) {
    if (refuseWhileReadOnly() || pattern.empty()) return 0;
    SearchHistory h = history();
    pushHistory(h.find, pattern);
    pushHistory(h.replace, replacement);
    h.caseSensitive = caseSensitive;
    saveSearchHistory(registry(), regKey, h);
    std::size_t count = 0;
    {
        // The whole run is one group, undone in one step.
        EditDocument::Group group(document_);
        LogicalPos at{0, 0};
        // Each search starts where the last replacement ended, so a replacement that contains the
        // pattern is not matched again.
        while (const auto match = findText(document_, pattern, caseSensitive, true, at, false)) {
            at = document_.replaceRange(match->start, match->end, replacement);
            ++count;
        }
    }
    // With no match, the selection and rows are left as they were.
    if (count == 0) {
        host_.messageBox(withString(kNotFoundAll, pattern), settings_.appName, EditorHost::Icon::Warning);
        return 0;
    }
    cancelSelection();
    rewrapAll();
    return count;
}

void EditorCore::selectWordAtCaret() {
    const std::string_view text = document_.lineText(caret_.line);
    if (text.empty()) return;
    // A caret at the line end takes the word under the last character; an empty line selects
    // nothing.
    const auto [from, to] = wordAt(text, std::min(caret_.offset, text.size() - 1), layout_.leadBytes());
    selectRange({caret_.line, from}, {caret_.line, to});
}

void EditorCore::findWithHistory(bool down) {
    const SearchHistory h = history();
    if (h.find.empty()) return;
    // The front entry of the history is the one searched, with the case setting stored with it.
    searchString_ = h.find.front();
    searchCase_ = h.caseSensitive;
    search(down, searchString_, searchCase_, down ? kNotFoundDown : kNotFoundUp);
}

void EditorCore::findSelected(bool down) {
    // Without a character selection with content, this only selects the word at the caret and does
    // not search.
    if (!selection_.isCharacter() || !selection_.hasContent()) {
        selectWordAtCaret();
        return;
    }
    SearchHistory h = history();
    const std::string text = selectedText();
    pushHistory(h.find, text);
    // A search for the selected text is always case-insensitive, and that setting is saved to the
    // history.
    h.caseSensitive = false;
    saveSearchHistory(registry(), regKey, h);
    searchString_ = text;
    searchCase_ = false;
    search(down, text, false, down ? kNotFoundDown : kNotFoundUp);
}

// ---------------------------------------------------------------- dispatcher

int EditorCore::queryStatus(int id) const {
    using namespace cmd;
    // Unknown identifiers answer kUnknown. Toggles answer kChecked when they are on; every other
    // command answers kAvailable or kUnavailable.
    if (!isKnownCommand(id)) return kUnknown;
    const bool ro = settings_.readOnly;
    const bool content = selection_.hasContent();
    // The line-end and case tools need a character selection that has content.
    const bool charSel = selection_.isCharacter() && content;
    const auto available = [](bool yes) { return yes ? kAvailable : kUnavailable; };
    switch (id) {
    case kCopy: case kQuoteCopy: case kCancelSelection: case kCopyCancel: case kQuoteCopyCancel:
        return available(content);
    case kCut: return available(content && !ro);
    case kPaste: return available(!ro && host_.clipboardHasText());
    case kCopyLink: case kOpenLink: return kUnavailable;  // links are found by the face's row classifier
    case kTimeDate: case kInsertCr: case kInsertLf: case kDelete: case kBackspace: case kDeleteToRowEnd:
    case kDeleteRow: case kCutRow: case kDateTime: case kDeleteWord: case kInsertLineAbove:
    case kInsertLineBelow: case kInsertLineBreak: case kReplace:
        return available(!ro);
    case kInsertWrapLineEnds: return available(!ro && charSel && settings_.wrapMode != LineWrap::None);
    case kRemoveLineEnds: case kUpperCase: case kLowerCase:
    case kToHalfWidth: case kToFullWidth:  // the ANSI code page is always 932 here
        return available(!ro && charSel);
    case kConvertDialog: return available(!ro && !selection_.isBox());
    case kInputMethod:
        if (!host_.hasInputMethod() || ro) return kUnavailable;
        return host_.inputMethodOpen() ? kChecked : kAvailable;
    case kReconvert: return available(charSel && host_.hasInputMethod() && !ro);
    case kUndo: return available(!ro && document_.canUndo());  // refused while read-only, as the edits are
    case kRedo: return available(!ro && document_.canRedo());
    case kToggleOverwrite: return settings_.overwrite ? kChecked : kAvailable;
    case kToggleReadOnly: return ro ? kChecked : kAvailable;
    case kWrapNone: return settings_.wrapMode == LineWrap::None ? kChecked : kAvailable;
    case kWrapColumns: return settings_.wrapMode == LineWrap::Columns ? kChecked : kAvailable;
    case kWrapWindow: return settings_.wrapMode == LineWrap::Window ? kChecked : kAvailable;
    default: return kAvailable;
    }
}

// Each command the core runs, with what it needs before it may run: text
// changes are refused with a beep while read-only, the line-end tools run
// only when they are available. The face runs what is not listed here.
std::span<const EditorCore::CoreCommand> EditorCore::coreCommands() {
    using namespace cmd;
    using Gate = CoreCommand::Gate;
    // A Gate of Available reruns queryStatus, so the line-end tools run only with a character
    // selection, not read-only, and, for the wrap tool, with wrapping on.
    static constexpr CoreCommand kCommands[] = {
        {kCopy, Gate::None, [](EditorCore& e, int) { e.copySelection({}); }},
        {kQuoteCopy, Gate::None, [](EditorCore& e, int) { e.copySelection(e.settings_.prefix); }},
        {kCopyCancel, Gate::None, [](EditorCore& e, int) { e.copySelection({}); e.cancelSelection(); }},
        {kQuoteCopyCancel, Gate::None,
         [](EditorCore& e, int) { e.copySelection(e.settings_.prefix); e.cancelSelection(); }},
        {kCut, Gate::NotReadOnly, [](EditorCore& e, int) { e.cutSelection(); }},
        {kPaste, Gate::NotReadOnly, [](EditorCore& e, int) { e.paste(); }},
        {kCancelSelection, Gate::None, [](EditorCore& e, int) { e.cancelSelection(); }},
        {kSelectAll, Gate::None, [](EditorCore& e, int) { e.selectRange({0, 0}, e.document_.endPos()); }},
        {kSelectMode, Gate::None, [](EditorCore& e, int id) { e.toggleSelectMode(id); }},
        {kBoxSelectMode, Gate::None, [](EditorCore& e, int id) { e.toggleSelectMode(id); }},
        {kLineSelectMode, Gate::None, [](EditorCore& e, int id) { e.toggleSelectMode(id); }},
        {kUndo, Gate::None, [](EditorCore& e, int) { e.undoOrRedo(true); }},
        {kRedo, Gate::None, [](EditorCore& e, int) { e.undoOrRedo(false); }},
        {kInsertLineBreak, Gate::NotReadOnly, [](EditorCore& e, int) { e.typeCharacter("\n"); }},
        {kInsertCr, Gate::NotReadOnly, [](EditorCore& e, int) { e.insertLineBreakOfKind(LineEnd::Cr); }},
        {kInsertLf, Gate::NotReadOnly, [](EditorCore& e, int) { e.insertLineBreakOfKind(LineEnd::Lf); }},
        {kDelete, Gate::NotReadOnly, [](EditorCore& e, int) { e.deleteForward(); }},
        {kBackspace, Gate::NotReadOnly, [](EditorCore& e, int) { e.backspace(); }},
        {kDeleteToRowEnd, Gate::NotReadOnly, [](EditorCore& e, int) { e.deleteToRowEnd(); }},
        {kDeleteRow, Gate::NotReadOnly, [](EditorCore& e, int) { e.deleteRow(false); }},
        {kCutRow, Gate::NotReadOnly, [](EditorCore& e, int) { e.deleteRow(true); }},
        {kDeleteWord, Gate::NotReadOnly, [](EditorCore& e, int) { e.deleteWord(); }},
        {kInsertLineAbove, Gate::NotReadOnly, [](EditorCore& e, int) { e.insertLineNear(false); }},
        {kInsertLineBelow, Gate::NotReadOnly, [](EditorCore& e, int) { e.insertLineNear(true); }},
        {kIndent, Gate::NotReadOnly, [](EditorCore& e, int) { e.indentSelectedLines(); }},
        {kUnindent, Gate::NotReadOnly, [](EditorCore& e, int) { e.unindentSelectedLines(); }},
        {kInsertWrapLineEnds, Gate::Available,
         [](EditorCore& e, int) { e.insertWrapLineEnds(e.selectedLines().first, e.selectedLines().second); }},
        {kRemoveLineEnds, Gate::Available,
         [](EditorCore& e, int) { e.removeLineEnds(e.selectedLines().first, e.selectedLines().second); }},
        {kCharacterCode, Gate::None, [](EditorCore& e, int) { e.showCharacterCode(); }},
        {kFindNext, Gate::None, [](EditorCore& e, int) { e.findWithHistory(true); }},
        {kFindPrevious, Gate::None, [](EditorCore& e, int) { e.findWithHistory(false); }},
        {kFindNextSelected, Gate::None, [](EditorCore& e, int) { e.findSelected(true); }},
        {kFindPreviousSelected, Gate::None, [](EditorCore& e, int) { e.findSelected(false); }},
        {kClearHighlight, Gate::None, [](EditorCore& e, int) { e.highlight_ = false; }},
        {kToggleOverwrite, Gate::None, [](EditorCore& e, int) { e.settings_.overwrite = !e.settings_.overwrite; }},
        {kToggleReadOnly, Gate::None, [](EditorCore& e, int) { e.settings_.readOnly = !e.settings_.readOnly; }},
        {kWrapNone, Gate::None, [](EditorCore& e, int) { e.setWrapMode(LineWrap::None); }},
        {kWrapColumns, Gate::None, [](EditorCore& e, int) { e.setWrapMode(LineWrap::Columns); }},
        {kWrapWindow, Gate::None, [](EditorCore& e, int) { e.setWrapMode(LineWrap::Window); }},
    };
    return kCommands;
}

bool EditorCore::execCommand(int id) {
    // Movements bypass the table and every gate, so the caret can move while read-only.
    if (cmd::isMovement(id)) {
        move(static_cast<cmd::Movement>(id));
        return true;
    }
    const auto commands = coreCommands();
    const auto command = std::find_if(commands.begin(), commands.end(), [id](const CoreCommand& c) { return c.id == id; });
    // A command that is found returns true even when its gate refuses it; false leaves the command
    // to the face.
    if (command == commands.end()) return false;
    if (mayRun(*command)) command->run(*this, id);
    return true;
}

bool EditorCore::mayRun(const CoreCommand& command) {
    switch (command.gate) {
    case CoreCommand::Gate::None: return true;
    // A refusal beeps; a refusal by the Available gate is silent.
    case CoreCommand::Gate::NotReadOnly: return !refuseWhileReadOnly();
    case CoreCommand::Gate::Available: return queryStatus(command.id) == cmd::kAvailable;
    }
    return false;
}

void EditorCore::cutSelection() {
    if (!selection_.hasContent()) return;
    // The text is deleted only if the clipboard accepted it.
    if (host_.putClipboard({selectedText(), selection_.box})) deleteSelection();
}

void EditorCore::deleteForward() {
    if (selection_.hasContent()) {
        deleteSelection();
    } else {
        cancelSelection();
        // At the end of the text the document decides the result.
        setCaret(document_.deleteForward(caret_));
    }
}

// A second press leaves the mode; a line selection starts with the caret's row.
void EditorCore::toggleSelectMode(int id) {
    if (selection_.mode) {
        cancelSelection();
        return;
    }
    // The selection starts empty at the caret. The mode flag makes later plain moves extend it,
    // through moveCaret.
    const ViewPos here = caretView();
    selection_ = Selection{};
    selection_.mode = selection_.exists = true;
    selection_.anchor = selection_.extent = here;
    selection_.box = id == cmd::kBoxSelectMode;
    if (id == cmd::kLineSelectMode) {
        selection_.line = true;
        selection_.lineRow = here.row;
        selectRows(here.row, here.row);
    }
}

// Several selected lines are indented; otherwise the key types a tab.
void EditorCore::indentSelectedLines() {
    // The whole span of lines is indented in the document; rewrapAll keeps the selection on them.
    const auto [first, last] = selectedLines();
    if (selection_.isCharacter() && last > first) {
        document_.indentLines(first, last);
        rewrapAll();
    } else {
        // A selection within one line, or a box, is replaced by the tab.
        typeCharacter("\t");
    }
}

void EditorCore::unindentSelectedLines() {
    const auto [first, last] = selectedLines();
    // Unindents even without a selection, when both ends are the caret's line.
    document_.unindentLines(first, last);
    if (selection_.isCharacter()) {
        rewrapAll();
    } else {
        setCaret(caret_);
    }
}

void EditorCore::showCharacterCode() {
    // Nothing is shown at the end of the last line.
    if (const auto text = characterCodeText()) host_.messageBox(*text, settings_.appName, EditorHost::Icon::Information);
}

}  // namespace tolvar::quillo
