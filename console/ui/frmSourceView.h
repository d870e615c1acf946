#pragma once
// The generated monitoring source in the editor control, where the
// administrator reads it and saves it under a name of his choice. Modeless;
// several may be open; deletes itself when closed.
#include <QMainWindow>

#include "console/core/console_context.h"
#include "console/core/source_generation.h"
#include "editor/ui/Edit.h"

namespace tolvar::console {

class frmSourceView : public QMainWindow {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kEditor = "Edit1";
    static constexpr const char* kSaveFilter = "ASPﾌｧｲﾙ (*.asp)|*.asp|すべて (*.*)|*.*";
    static constexpr const char* kPhpSaveFilter = "PHPﾌｧｲﾙ (*.php)|*.php|すべて (*.*)|*.*";
    static constexpr const char* kOverwriteQuestion = "ﾌｧｲﾙ既に存在しますが、上書き保存しますか?";

    explicit frmSourceView(ConsoleContext& context, QWidget* parent = nullptr);

    // The language decides the save dialog's filter and the saved file's encoding.
    void setSource(const QString& text, PageLanguage language = PageLanguage::Asp) {
        editor_->setText(text);
        language_ = language;
    }
    QString source() const { return editor_->Text(); }

    // Asks for a file name, and whether to overwrite a file of that name, then saves.
    void mnuFileSave_Click();

private:
    // The editor's beeps and messages, through the console's message boxes.
    class EditorPrompts : public quillo::EditPrompts {
    public:
        explicit EditorPrompts(MessageBox& messages) : messages_(messages) {}
        void beep() override;
        void message(QWidget* parent, const QString& text, const QString& caption, Icon icon) override;

    private:
        MessageBox& messages_;
    };

    ConsoleContext& context_;
    EditorPrompts prompts_;
    quillo::Edit* editor_;
    PageLanguage language_ = PageLanguage::Asp;
};

}  // namespace tolvar::console
