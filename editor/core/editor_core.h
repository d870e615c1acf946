#pragma once
// The editor without its window: the document, the rows of its view, caret,
// selection, search and the command dispatcher. The face paints rows and
// forwards input here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "editor/core/edit_document.h"
#include "editor/core/editor_commands.h"
#include "editor/core/editor_host.h"
#include "editor/core/editor_settings.h"
#include "editor/core/line_colours.h"
#include "editor/core/line_layout.h"
#include "editor/core/row_index.h"
#include "editor/core/search_history.h"
#include "editor/core/selection.h"

namespace tolvar {
class Registry;
}

namespace tolvar::quillo {

class EditorCore {
public:
    // The search history lives in registry (the HKCU root) under regKey.
    EditorCore(EditorSettings& settings, EditorHost& host, tolvar::Registry& registry);

    EditorSettings& settings() { return settings_; }
    const EditorSettings& settings() const { return settings_; }
    EditDocument& document() { return document_; }
    const EditDocument& document() const { return document_; }
    LineLayout& layout() { return layout_; }
    const LineLayout& layout() const { return layout_; }
    // The rows of the view: wrapping and the logical/view mapping.
    RowIndex& rows() { return rows_; }
    const RowIndex& rows() const { return rows_; }
    // Colour overrides of single logical lines.
    LineColours& lineColours() { return lineColours_; }
    const LineColours& lineColours() const { return lineColours_; }
    std::string regKey = "Software\\Vexa\\Quillo";

    // --- caret
    LogicalPos caret() const { return caret_; }
    ViewPos caretView() const { return rows_.logicalToView(caret_); }
    // Moves the caret; extends the selection when `extend` or in selection mode.
    void moveCaret(LogicalPos pos, bool extend = false);
    // The view column that movement by rows and pages keeps to.
    std::size_t goalColumn() const { return goalColumn_; }
    // The end of every action of the control: the goal column follows the
    // caret, except after movement by rows and pages.
    void endAction();

    // --- selection
    const Selection& selection() const { return selection_; }
    void selectRange(LogicalPos anchor, LogicalPos extent);
    void selectBox(ViewPos anchor, ViewPos extent);
    void cancelSelection();  // also leaves the selection mode
    LogicalPos selectionStart() const;
    LogicalPos selectionEnd() const;
    std::string selectedText(std::string_view prefix = {}) const;
    // SelText: deletes the selection and inserts at the caret as one undo group.
    void replaceSelection(std::string_view text);
    // Re-wraps every line after a settings change, keeping the caret.
    void rewrapAll();

    // --- files (the codec's error codes; 0 on success). Reading puts the caret
    // at the start; saving with SaveInsertCR first breaks lines at their wraps.
    std::uint32_t LoadFile(const std::string& path);
    std::uint32_t SaveFile(const std::string& path);
    // Why the last SaveFile failed, in words (empty when it did not say).
    const std::string& fileErrorText() const { return fileErrorText_; }

    // --- input
    void typeByte(unsigned char byte);  // one byte of a typed character
    void typeText(std::string_view text);

    // --- commands
    int queryStatus(int id) const;
    // Runs a command of the core; false when it belongs to the face (dialogs, links, modes of the window).
    bool execCommand(int id);

    // --- search
    bool highlightFound() const { return highlight_; }
    const std::string& searchString() const { return searchString_; }
    bool searchCaseSensitive() const { return searchCase_; }
    // Remembers the string in the history and searches; false when nothing was found.
    bool find(const std::string& pattern, bool caseSensitive, bool down);
    bool replace(const std::string& pattern, const std::string& replacement, bool caseSensitive);
    std::size_t replaceAll(const std::string& pattern, const std::string& replacement, bool caseSensitive);
    SearchHistory history() const;

    // --- line-end tools over logical lines first..last
    void insertWrapLineEnds(std::size_t first, std::size_t last);
    void removeLineEnds(std::size_t first, std::size_t last);
    // The text of the "文字コード" message for the character at the caret.
    std::optional<std::string> characterCodeText() const;

private:
    // A command the core runs, with what it needs before it may run.
    struct CoreCommand {
        enum class Gate { None, NotReadOnly, Available };
        int id;
        Gate gate;
        void (*run)(EditorCore& editor, int id);
    };
    static std::span<const CoreCommand> coreCommands();
    bool mayRun(const CoreCommand& command);
    void cutSelection();
    void deleteForward();
    void toggleSelectMode(int id);
    void indentSelectedLines();
    void unindentSelectedLines();
    void showCharacterCode();
    bool refuseWhileReadOnly();
    void deleteSelection();
    void copySelection(std::string_view prefix);
    void paste();
    void pasteColumnBlock(std::string_view text);
    void typeCharacter(std::string_view character);
    void backspace();
    void deleteRow(bool cut);
    void deleteToRowEnd();
    void deleteWord();
    void insertLineNear(bool below);
    void insertLineBreakOfKind(LineEnd end);
    void setWrapMode(LineWrap mode);
    void undoOrRedo(bool undo);
    bool search(bool down, std::string_view pattern, bool caseSensitive, const std::string& notFound);
    void selectWordAtCaret();
    void findWithHistory(bool down);
    void findSelected(bool down);
    void setCaret(LogicalPos pos);
    void move(cmd::Movement movement);
    LogicalPos movementTarget(cmd::Movement plain) const;
    void selectRows(std::size_t from, std::size_t to);  // whole rows, in either order
    std::pair<std::size_t, std::size_t> selectedLines() const;
    tolvar::Registry& registry() const;

    EditorSettings& settings_;
    EditorHost& host_;
    tolvar::Registry& registry_;
    LineLayout layout_;
    EditDocument document_;
    RowIndex rows_;
    LineColours lineColours_;
    std::string fileErrorText_;
    LogicalPos caret_;
    std::size_t goalColumn_ = 0;
    bool keepGoalColumn_ = false;
    Selection selection_;
    unsigned char pendingLead_ = 0;
    std::string searchString_;
    bool searchCase_ = false;
    bool highlight_ = false;
};

}  // namespace tolvar::quillo
