#pragma once
// The core's window-system needs met by Qt: the clipboard (with the column
// format), and beeps and messages through the replaceable prompts.
#include "editor/core/editor_host.h"
#include "editor/ui/edit_prompts.h"

class QWidget;

namespace tolvar::quillo {

inline constexpr const char* kColumnFormat = "MSDevColumnSelect";

class WidgetHost : public EditorHost {
public:
    WidgetHost(QWidget& owner, EditPrompts& prompts) : owner_(owner), prompts_(&prompts) {}
    void setPrompts(EditPrompts& prompts) { prompts_ = &prompts; }
    EditPrompts& prompts() const { return *prompts_; }

    void beep() override { prompts_->beep(); }
    void messageBox(const std::string& text, const std::string& caption, Icon icon) override;
    bool putClipboard(const ClipboardText& content) override;
    std::optional<ClipboardText> clipboard() override;
    bool clipboardHasText() override;
    bool hasInputMethod() const override { return true; }
    bool inputMethodOpen() const override;

private:
    QWidget& owner_;
    EditPrompts* prompts_;
};

}  // namespace tolvar::quillo
