#pragma once
// What the core needs from the window system; the face implements it and
// tests plug in a recorder.
#include <optional>
#include <string>

namespace tolvar::quillo {

struct ClipboardText {
    std::string text;          // code page bytes
    bool columnBlock = false;  // offered under "MSDevColumnSelect" too
};

class EditorHost {
public:
    virtual ~EditorHost() = default;
    virtual void beep() = 0;
    enum class Icon { Information, Warning };
    // A message box; texts in UTF-8.
    virtual void messageBox(const std::string& text, const std::string& caption, Icon icon) = 0;
    // False when the clipboard cannot be opened.
    virtual bool putClipboard(const ClipboardText& content) = 0;
    virtual std::optional<ClipboardText> clipboard() = 0;
    virtual bool clipboardHasText() = 0;
    virtual bool hasInputMethod() const { return false; }
    virtual bool inputMethodOpen() const { return false; }
    // The rows the window shows, for movement by pages.
    virtual long pageRows() const { return 1; }
    // Scrolls the window by rows, the caret staying where it is.
    virtual void scrollRows(long delta) { (void)delta; }
};

}  // namespace tolvar::quillo
