// Random edits, undo and redo on the document, checked against a plain string
// of the serialised text and the states it went through.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/core/edit_document.h"

using namespace tolvar::quillo;

namespace {

#define check(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            std::fprintf(stderr, "failed at line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                        \
        }                                                                        \
    } while (false)

const char* const kPieces[] = {"a", "b", " ", "\t", "\r\n", "\n", "\r", "\x82\xA0", "\x81\x42", "word ", "\x81\x40"};

std::string randomText(FuzzedDataProvider& in) {
    std::string text;
    const int n = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < n; ++i) text += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    return text;
}

LogicalPos randomPos(FuzzedDataProvider& in, const EditDocument& doc) {
    const std::size_t line = in.ConsumeIntegralInRange<std::size_t>(0, doc.lineCount() - 1);
    const std::string& text = doc.line(line).text;
    std::size_t offset = in.ConsumeIntegralInRange<std::size_t>(0, text.size());
    // Land on a character start.
    std::size_t at = 0;
    while (at < offset) at += doc.layout().charLength(text, at);
    return {line, at};
}

// Bytes of one indent step at the start of a line: blanks up to a tab stop.
std::size_t indentStep(const std::string& text, int tab) {
    std::size_t width = 0, end = 0;
    while (width < static_cast<std::size_t>(tab) && end < text.size()) {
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
    return end;
}

void checkLayout(const EditDocument& doc) {
    std::size_t rows = 0;
    for (std::size_t i = 0; i < doc.lineCount(); ++i) {
        check(doc.firstViewLine(i) == rows);
        rows += doc.line(i).rows();
    }
    check(rows == doc.viewLineCount());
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
    layout.setVisibleColumns(in.ConsumeIntegralInRange(0, 40));
    EditDocument doc(settings, layout);

    std::vector<std::string> states{""};
    constexpr std::size_t kGone = static_cast<std::size_t>(-1);
    std::size_t current = 0, saved = 0;
    while (in.remaining_bytes() > 0) {
        const int op = in.ConsumeIntegralInRange(0, 11);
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
                model.erase(st, sa - st);
            } else if (op == 4) {
                if (a == doc.endPos()) continue;
                const std::size_t n = a.offset < doc.lineLength(a.line)
                                          ? doc.layout().charLength(doc.line(a.line).text, a.offset)
                                          : lineEndSize(doc.lineEnd(a.line));
                doc.deleteForward(a);
                model.erase(sa, n);
            } else if (op == 10 || op == 11) {
                const std::size_t first = a.line;
                const std::size_t last = in.ConsumeIntegralInRange<std::size_t>(first, doc.lineCount() - 1);
                bool changes = op == 10;
                for (std::size_t i = last + 1; i-- > first;) {
                    const std::size_t at = doc.logicalToSerial({i, 0});
                    if (op == 10) {
                        model.insert(at, "\t");
                    } else {
                        const std::size_t n = indentStep(doc.line(i).text, doc.layout().tabSpace());
                        model.erase(at, n);
                        changes = changes || n > 0;
                    }
                }
                if (!changes) continue;
                if (op == 10) {
                    doc.indentLines(first, last);
                } else {
                    doc.unindentLines(first, last);
                }
            } else {
                LogicalPos b = randomPos(in, doc);
                if (b < a) continue;
                const std::size_t sb = doc.logicalToSerial(b);
                const std::string text = op == 6 ? randomText(in) : "";
                if (sa == sb && text.empty()) continue;
                doc.replaceRange(a, b, text);
                model.replace(sa, sb - sa, text);
            }
            states.resize(current + 1);
            states.push_back(model);
            ++current;
            if (saved != kGone && saved >= current) saved = kGone;  // the saved state was dropped
        }
        check(doc.text() == states[current]);
        check(doc.modified() == (current != saved));
        checkLayout(doc);
        const LogicalPos p = randomPos(in, doc);
        check(doc.viewToLogical(doc.logicalToView(p), -1) == p);
        check(doc.serialToLogical(doc.logicalToSerial(p)) == p);
    }
    return 0;
}
