// Random edits, undo and redo on the document, checked against a plain string
// of the serialised text and the states it went through; the rows that follow
// the edits are checked against rows wrapped afresh.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/core/edit_document.h"
#include "editor/core/row_index.h"

using namespace tolvar::quillo;

namespace {

#define check(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            std::fprintf(stderr, "failed at line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                        \
        }                                                                        \
    } while (false)

// The pieces cover every line-end kind, tabs and spaces, double-byte characters (one of them a
// blank for isBlankAt) and the face word listed in the settings. Edits built from them therefore
// reach wrapping, indentation and the word rules.
const char* const kPieces[] = {"a", "b", " ", "\t", "\r\n", "\n", "\r", "\x82\xA0", "\x81\x42", "word ", "\x81\x40"};

std::string randomText(FuzzedDataProvider& in) {
    std::string text;
    const int n = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < n; ++i) text += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    return text;
}

// Picks a line and an offset up to its length, then moves forward to the next character start,
// e.g. offset 1 inside a two-byte character at 0 becomes 2.
LogicalPos randomPos(FuzzedDataProvider& in, const EditDocument& doc) {
    const std::size_t line = in.ConsumeIntegralInRange<std::size_t>(0, doc.lineCount() - 1);
    const std::string_view text = doc.lineText(line);
    std::size_t offset = in.ConsumeIntegralInRange<std::size_t>(0, text.size());
    // Land on a character start.
    std::size_t at = 0;
    while (at < offset) at += doc.leadBytes().charLength(text, at);
    return {line, at};
}

bool isBlankAt(std::string_view text, std::size_t at) {
    return at < text.size() && (text[at] == ' ' || text[at] == '\t' || text.substr(at, 2) == "\x81\x40");
}

// What one unindent step may do to a line: remove some leading blanks, no more
// than reach the tab stop, and stop early only where the blanks end.
void checkUnindented(std::string_view before, std::string_view after, int tab) {
    // Unindenting may only remove a prefix, so what remains must equal the tail of the old line.
    check(after.size() <= before.size());
    const std::size_t removed = before.size() - after.size();
    check(before.substr(removed) == after);
    std::size_t width = 0;
    // Walks the removed prefix: a tab advances to the next stop, a double-byte blank adds 2 and a
    // space adds 1. Every removed byte must be a blank that starts before the stop is reached.
    for (std::size_t at = 0; at < removed;) {
        check(isBlankAt(before, at));
        check(width < static_cast<std::size_t>(tab));
        const bool wide = before[at] != ' ' && before[at] != '\t';
        width = before[at] == '\t' ? width + tab - width % tab : width + (wide ? 2 : 1);
        at += wide ? 2 : 1;
    }
    // With tab 4, "  \tx" may lose all three blanks (width 4), but losing only the two spaces
    // fails this check because a blank follows.
    check(width >= static_cast<std::size_t>(tab) || !isBlankAt(before, removed));
}

// The rows kept up to date by the announcements equal rows wrapped afresh.
void checkRows(EditDocument& doc, const RowIndex& rows, const EditorSettings& settings, int visibleColumns) {
    // A RowIndex built afresh from the same settings and column count is the reference that the
    // incrementally updated one must match.
    LineLayout layout(settings);
    layout.setVisibleColumns(visibleColumns);
    const RowIndex fresh(doc, layout);
    check(rows.viewLineCount() == fresh.viewLineCount());
    std::size_t row = 0;
    for (std::size_t i = 0; i < doc.lineCount(); ++i) {
        check(rows.firstViewLine(i) == row);
        const auto a = rows.breaks(i), b = fresh.breaks(i);
        check(std::equal(a.begin(), a.end(), b.begin(), b.end()));
        // A line has one row more than it has breaks; each row must start at the previous break,
        // and only the last row is marked lastOfLine.
        for (std::size_t k = 0; k <= a.size(); ++k, ++row) {
            const RowIndex::RowSpan span = rows.rowSpan(row);
            check(span.line == i && span.start == (k == 0 ? 0 : a[k - 1]) && span.lastOfLine == (k == a.size()));
        }
    }
    check(row == rows.viewLineCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    EditorSettings settings;
    settings.wrapMode = static_cast<tolvar::quillo::LineWrap>(in.ConsumeIntegralInRange(0, 2));
    settings.marginNormal = settings.marginQuote = 16;
    settings.faceWrap = true;
    settings.faceList = {{"word", true}};
    LineLayout layout(settings);
    const int visibleColumns = in.ConsumeIntegralInRange(0, 40);
    layout.setVisibleColumns(visibleColumns);
    EditDocument doc(settings, layout.leadBytes());
    RowIndex rows(doc, layout);

    // The undo history in plain strings: states[current] is the expected text, earlier entries are
    // where undo leads and later ones where redo leads. saved is the index last marked unmodified.
    std::vector<std::string> states{""};
    // kGone marks a saved state that can no longer be reached, so the document must stay modified
    // until the next save.
    constexpr std::size_t kGone = static_cast<std::size_t>(-1);
    std::size_t current = 0, saved = 0;
    while (in.remaining_bytes() > 0) {
        const int op = in.ConsumeIntegralInRange(0, 11);
        // Undo and redo are skipped when unavailable, so the model index only moves when the
        // document does.
        if (op == 7) {
            if (!doc.canUndo()) continue;
            doc.undo({});
            check(current > 0);
            --current;
        } else if (op == 8) {
            if (!doc.canRedo()) continue;
            doc.redo({});
            check(current + 1 < states.size());
            ++current;
        } else if (op == 9) {
            doc.setModified(false);
            saved = current;
        } else {
            // Each edit is applied to a copy of the current state, at the same serial offset the
            // document uses.
            std::string model = states[current];
            const LogicalPos a = randomPos(in, doc);
            const std::size_t sa = doc.logicalToSerial(a);
            if (op == 0) {
                const std::string text = randomText(in);
                if (text.empty()) continue;
                doc.insertText(a, text);
                model.insert(sa, text);
            } else if (op == 1) {
                const std::string c = in.ConsumeBool() ? "x" : "\x88\x9F";
                // Inserting a character returns the caret just after its bytes, on the same line.
                check(doc.insertChar(a, c) == (LogicalPos{a.line, a.offset + c.size()}));
                model.insert(sa, c);
            } else if (op == 2) {
                const auto end = static_cast<LineEnd>(in.ConsumeIntegralInRange(0, 2));
                doc.insertLineBreak(a, end, false);
                model.insert(sa, lineEndBytes(end));
            } else if (op == 3) {
                if (a == LogicalPos{0, 0}) continue;
                const LogicalPos to = doc.deleteBackward(a);
                const std::size_t st = doc.logicalToSerial(to);
                // deleteBackward returns where the caret lands; the model loses the bytes from
                // there up to the starting offset, whether a character or a line end.
                model.erase(st, sa - st);
            } else if (op == 4) {
                if (a == doc.endPos()) continue;
                // Forward deletion removes one character, or the line end when the position is at
                // the end of its line.
                const std::size_t n = a.offset < doc.lineLength(a.line)
                                          ? doc.leadBytes().charLength(doc.lineText(a.line), a.offset)
                                          : lineEndSize(doc.lineEnd(a.line));
                doc.deleteForward(a);
                model.erase(sa, n);
            } else if (op == 10 || op == 11) {
                const std::size_t first = a.line;
                const std::size_t last = in.ConsumeIntegralInRange<std::size_t>(first, doc.lineCount() - 1);
                std::vector<std::string> before;
                std::vector<std::size_t> starts;
                for (std::size_t i = first; i <= last; ++i) {
                    before.emplace_back(doc.lineText(i));
                    starts.push_back(doc.logicalToSerial({i, 0}));
                }
                // Saved so that an indent or unindent that changes nothing can be shown to leave
                // no undo step.
                const bool canUndo = doc.canUndo();
                if (op == 10) {
                    doc.indentLines(first, last);
                } else {
                    doc.unindentLines(first, last);
                }
                bool changes = false;
                // Runs from the last line up, so model edits at later offsets do not shift the
                // starts recorded for earlier lines.
                for (std::size_t i = last + 1; i-- > first;) {
                    const std::string_view now = doc.lineText(i);
                    const std::string& was = before[i - first];
                    if (op == 10) {
                        // Indenting always prepends exactly one tab.
                        check(now == "\t" + was);
                    } else {
                        checkUnindented(was, now, settings.tabStop());
                    }
                    const std::size_t at = starts[i - first];
                    if (op == 10) {
                        model.insert(at, "\t");
                    } else {
                        model.erase(at, was.size() - now.size());
                    }
                    changes = changes || now != was;
                }
                if (!changes) {
                    check(doc.canUndo() == canUndo);
                    continue;
                }
            } else {
                // Ops 5 and 6 replace a range, 5 with nothing and 6 with random text; reversed
                // ranges and replacements that change nothing are skipped.
                LogicalPos b = randomPos(in, doc);
                if (b < a) continue;
                const std::size_t sb = doc.logicalToSerial(b);
                const std::string text = op == 6 ? randomText(in) : "";
                if (sa == sb && text.empty()) continue;
                doc.replaceRange(a, b, text);
                model.replace(sa, sb - sa, text);
            }
            // A new edit drops the redo states past current before recording itself.
            states.resize(current + 1);
            states.push_back(model);
            ++current;
            // A saved state that was among those dropped, or at the index the new state now takes,
            // can never be reached again.
            if (saved != kGone && saved >= current) saved = kGone;  // the saved state was dropped
        }
        check(doc.text() == states[current]);
        // The modified flag must follow undo and redo back to the saved state.
        check(doc.modified() == (current != saved));
        checkRows(doc, rows, settings, visibleColumns);
        const LogicalPos p = randomPos(in, doc);
        // Round trips through view coordinates and through serial offsets must return the same
        // character start.
        check(rows.viewToLogical(rows.logicalToView(p), -1) == p);
        check(doc.serialToLogical(doc.logicalToSerial(p)) == p);
    }
    return 0;
}
