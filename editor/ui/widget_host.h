#pragma once
// The core's window-system needs met by Qt: the clipboard (with the column
// format), beeps and messages through the replaceable prompts, and the
// view's page and scrolling.
#include "editor/core/editor_host.h"
#include "editor/ui/edit_prompts.h"
#include "editor/ui/edit_view.h"

class QWidget;

namespace tolvar::quillo {

inline constexpr const char* kColumnFormat = "MSDevColumnSelect";

class WidgetHost : public EditorHost {
public:
    WidgetHost(QWidget& owner, EditPrompts& prompts, EditView& view) : owner_(owner), prompts_(&prompts), view_(view) {}
    void setPrompts(EditPrompts& prompts) { prompts_ = &prompts; }
    EditPrompts& prompts() const { return *prompts_; }

    void beep() override { prompts_->beep(); }
    void messageBox(const std::string& text, const std::string& caption, Icon icon) override;
    bool putClipboard(const ClipboardText& content) override;
    std::optional<ClipboardText> clipboard() override;
    bool clipboardHasText() override;
    bool hasInputMethod() const override { return true; }
    bool inputMethodOpen() const override;
    long pageRows() const override { return view_.visibleRows(); }
    void scrollRows(long delta) override { view_.scrollRows(delta); }

private:
    QWidget& owner_;
    EditPrompts* prompts_;
    EditView& view_;
};

}  // namespace tolvar::quillo
