#pragma once
// The text as an array of logical lines, with undo and redo. Every editing
// operation takes and returns logical positions; the returned one is where the
// caret goes.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/editor_settings.h"
#include "editor/core/line_layout.h"
#include "editor/core/line_record.h"
#include "editor/core/line_store.h"
#include "editor/core/undo_record.h"

namespace tolvar::quillo {

class EditDocument {
public:
    static constexpr std::size_t kMaxViewLines = 536'870'654;
    static constexpr std::size_t kMaxUndoRecords = 536'870'655;

    EditDocument(const EditorSettings& settings, LineLayout& layout);

    // Called when the modified flag changes, and after every change of the text.
    std::function<void(bool)> onModifiedChanged;
    std::function<void()> onChange;

    const EditorSettings& settings() const { return settings_; }
    LineLayout& layout() { return layout_; }
    const LineLayout& layout() const { return layout_; }

    // --- whole text
    void clear();  // one empty line, both lists empty
    void replaceAllText(std::string_view text);
    std::string text() const;
    bool isEmpty() const { return lines_.size() == 1 && lines_[0].text.empty(); }

    // --- lines
    std::size_t lineCount() const { return lines_.size(); }
    std::size_t viewLineCount() const { return viewLines_; }
    const LineRecord& line(std::size_t index) const { return lines_[index]; }
    std::size_t lineLength(std::size_t index) const { return lines_[index].text.size(); }
    LineEnd lineEnd(std::size_t index) const { return lines_[index].lineEnd; }
    LineColour& lineColour(std::size_t index) { return lines_[index].colour; }
    std::size_t firstViewLine(std::size_t index) const;
    std::string logicalLineText(std::size_t index, bool withEnd) const;
    std::string viewLineText(std::size_t row, bool withEnd) const;
    // The logical line of a row and the byte range of the row in it.
    struct RowSpan {
        std::size_t line = 0, start = 0, end = 0;
        bool lastOfLine = true;
    };
    RowSpan rowSpan(std::size_t row) const;
    LogicalPos endPos() const { return {lines_.size() - 1, lines_.back().text.size()}; }
    LogicalPos clamp(LogicalPos pos) const;

    // Text from a to b with each line's own line end; `prefix` goes before every line.
    std::string textRange(LogicalPos a, LogicalPos b, std::string_view prefix = {}) const;

    // --- editing (each records undo, sets the modified flag)
    LogicalPos insertText(LogicalPos pos, std::string_view text);
    // One typed character: one byte or a lead-trail pair.
    LogicalPos insertChar(LogicalPos pos, std::string_view character);
    // Splits the line at pos; the first part ends with `end`, the tail keeps the
    // line's own end. With autoIndent the new line repeats the leading blanks.
    LogicalPos insertLineBreak(LogicalPos pos, LineEnd end, bool autoIndent);
    LogicalPos deleteBackward(LogicalPos pos);
    LogicalPos deleteForward(LogicalPos pos);
    LogicalPos deleteRange(LogicalPos a, LogicalPos b);
    LogicalPos replaceRange(LogicalPos a, LogicalPos b, std::string_view text);
    // Line ends at every wrap position of lines first..last, each keeping the
    // line's own kind; one undo group.
    void insertLineEndsAtWraps(std::size_t first, std::size_t last);
    // Indents lines first..last by one tab; undone by one indent step.
    void indentLines(std::size_t first, std::size_t last);
    // Removes one indent step from each of lines first..last; one undo group.
    void unindentLines(std::size_t first, std::size_t last);

    // --- undo groups: records made while a group is open undo together
    class Group {
    public:
        explicit Group(EditDocument& doc);
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

    private:
        EditDocument& doc_;
        bool chain_;
        std::size_t pushes_;
    };

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    LogicalPos undo(LogicalPos caret);
    LogicalPos redo(LogicalPos caret);

    bool modified() const { return modified_; }
    void setModified(bool modified);  // clearing also marks the lists as saved
    void markSaved();

    // --- positions
    std::uint64_t logicalToSerial(LogicalPos pos) const;
    LogicalPos serialToLogical(std::uint64_t serial) const;
    ViewPos logicalToView(LogicalPos pos) const;
    // rounding: -1 or 0 a column inside a character goes left, 1 or 2 right.
    LogicalPos viewToLogical(ViewPos pos, int rounding) const;

    // --- layout
    void rewrapAll();
    int readCode() const { return readCode_; }
    void setReadCode(int code) { readCode_ = code; }

    // --- files (the codec's error codes; 0 on success)
    std::uint32_t LoadFile(const std::string& path);
    std::uint32_t SaveFile(const std::string& path);
    // Why the last SaveFile failed, in words (empty when it did not say).
    const std::string& fileErrorText() const { return fileErrorText_; }

    // --- bulk loading: the lines of a file, then one empty line if none came
    void beginLoad();
    void appendLoadedLine(std::string text, LineEnd end);
    void endLoad();

private:
    void setModifiedFlag(bool modified);
    template <typename F>
    void quietly(F&& change);
    LogicalPos insertText(LogicalPos pos, std::string_view text, const std::vector<LineEnd>* lineEnds);
    void pushRecord(UndoRecord record);
    void changed();
    void rewrap(std::size_t index);
    void invalidateNumbering(std::size_t from) const;
    void ensureNumbered(std::size_t index) const;
    LogicalPos applyInverse(const UndoRecord& record);
    LogicalPos unindentLine(std::size_t index);
    LogicalPos step(bool undo, LogicalPos caret);

    const EditorSettings& settings_;
    LineLayout& layout_;
    LineStore lines_;
    std::size_t viewLines_ = 1;
    mutable std::size_t numbered_ = 1;  // lines before this one have a valid firstViewLine
    bool modified_ = false;
    int readCode_ = 3;
    std::string fileErrorText_;
    std::deque<UndoRecord> undo_, redo_;
    bool undoing_ = false;
    bool redoing_ = false;
    bool chain_ = false;
    int groupDepth_ = 0;
    std::size_t pushCount_ = 0;
    bool quiet_ = false;  // the modified flag is reported when the change ends
};

}  // namespace tolvar::quillo
