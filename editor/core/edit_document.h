#pragma once
// The text as an array of logical lines, with undo and redo. Every editing
// operation takes and returns logical positions; the returned one is where the
// caret goes. How lines fall into rows is the business of the views that
// listen to the document.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/core/document_listener.h"
#include "editor/core/editor_settings.h"
#include "editor/core/lead_byte_table.h"
#include "editor/core/line_record.h"
#include "editor/core/line_store.h"
#include "editor/core/undo_record.h"

namespace tolvar::quillo {

class EditDocument {
public:
    static constexpr std::size_t kMaxUndoRecords = 536'870'655;

    // Characters are told apart with leadBytes, which must outlive the document.
    EditDocument(const EditorSettings& settings, const LeadByteTable& leadBytes);

    // Called when the modified flag changes, and after every change of the text.
    std::function<void(bool)> onModifiedChanged;
    std::function<void()> onChange;

    void addListener(DocumentListener& listener);
    void removeListener(DocumentListener& listener);

    const EditorSettings& settings() const { return settings_; }
    const LeadByteTable& leadBytes() const { return leadBytes_; }

    // --- whole text
    void clear();  // one empty line, both lists empty
    void replaceAllText(std::string_view text);
    std::string text() const;
    bool isEmpty() const { return lines_.size() == 1 && lines_.length(0) == 0; }

    // --- lines (a line's text stays valid until the next change)
    std::size_t lineCount() const { return lines_.size(); }
    std::string_view lineText(std::size_t index) const { return lines_.text(index); }
    std::size_t lineLength(std::size_t index) const { return lines_.length(index); }
    LineEnd lineEnd(std::size_t index) const { return lines_.end(index); }
    std::string logicalLineText(std::size_t index, bool withEnd) const;
    LogicalPos endPos() const { return {lines_.size() - 1, lines_.length(lines_.size() - 1)}; }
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
    // Indents lines first..last by one tab; undone by one indent step.
    void indentLines(std::size_t first, std::size_t last);
    // Removes one indent step from each of lines first..last; one undo group.
    void unindentLines(std::size_t first, std::size_t last);
    // Gives every line end the same kind, as a save does; not undone.
    void setAllLineEnds(LineEnd end);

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

    // --- files
    int readCode() const { return readCode_; }
    void setReadCode(int code) { readCode_ = code; }
    // Takes the lines of a file read in `code`: both lists empty, unmodified.
    void adoptLoaded(LineStore&& lines, int code);

private:
    void setModifiedFlag(bool modified);
    template <typename F>
    void quietly(F&& change);
    bool acceptsLines(std::size_t count) const;
    LogicalPos insertText(LogicalPos pos, std::string_view text, const std::vector<LineEnd>* lineEnds);
    void pushRecord(UndoRecord record);
    void changed();
    LogicalPos applyInverse(const UndoRecord& record);
    LogicalPos unindentLine(std::size_t index);
    LogicalPos step(bool undo, LogicalPos caret);

    // Announcements to the listeners.
    void announceChanged(std::size_t first, std::size_t count = 1);
    void announceInserted(std::size_t at, std::size_t count);
    void announceRemoved(std::size_t at, std::size_t count);
    void announceReset();

    const EditorSettings& settings_;
    const LeadByteTable& leadBytes_;
    LineStore lines_;
    std::vector<DocumentListener*> listeners_;
    bool modified_ = false;
    int readCode_ = 3;
    std::deque<UndoRecord> undo_, redo_;
    bool undoing_ = false;
    bool redoing_ = false;
    bool chain_ = false;
    int groupDepth_ = 0;
    std::size_t pushCount_ = 0;
    bool quiet_ = false;  // the modified flag is reported when the change ends
};

}  // namespace tolvar::quillo
