/*
 * Shows generated source in the quillo editor inside a main window with a File menu. The editor's
 * beeps and messages go to the console's message boxes through EditorPrompts. setSource sets the
 * text and the language, and mnuFileSave_Click asks for a path, confirms an overwrite, then
 * writes. PHP pages go through writePageFile and other languages through the editor's own
 * SaveFile, which returns a status.
 */
#include "console/ui/frmSourceView.h"

#include <QApplication>
#include <QMenuBar>

#include "console/core/console_errors.h"
#include "platform/ansi_text.h"

namespace tolvar::console {

frmSourceView::frmSourceView(ConsoleContext& context, QWidget* parent)
    : QMainWindow(parent),
      context_(context),
      prompts_(context.messages),
      editor_(new quillo::Edit(context.registry.currentUser())) {
    setObjectName("frmSourceView");
    // prompts_ is declared before editor_, so it already exists when the editor is made and handed
    // it here.
    editor_->setPrompts(prompts_);
    // Exit calls close(), which with this attribute also destroys the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("ｿｰｽﾋﾞｭｰ");
    editor_->setObjectName(kEditor);
    setCentralWidget(editor_);  // fills the window as it is resized

    QMenu* file = menuBar()->addMenu("ﾌｧｲﾙ");
    file->setObjectName("mnuFile");
    QAction* save = file->addAction("名前を付けて保存");
    save->setObjectName("mnuFileSave");
    connect(save, &QAction::triggered, this, &frmSourceView::mnuFileSave_Click);
    file->addSeparator()->setObjectName("mnuFileSp1");
    QAction* exit = file->addAction("終了(&X)");
    exit->setObjectName("mnuFileExit");
    connect(exit, &QAction::triggered, this, &QWidget::close);
    resize(640, 480);
}

void frmSourceView::EditorPrompts::beep() { QApplication::beep(); }

void frmSourceView::EditorPrompts::message(QWidget*, const QString& text, const QString&, Icon icon) {
    // The caption is dropped; Warning becomes an exclamation icon and every other icon an
    // information icon.
    messages_.show(text.toStdString(), MsgButtons::OK, icon == Icon::Warning ? MsgIcon::Exclamation : MsgIcon::Information);
}

void frmSourceView::mnuFileSave_Click() {
    const bool php = language_ == PageLanguage::Php;
    const std::string path = context_.files.save({php ? kPhpSaveFilter : kSaveFilter, "", ""});
    // An empty path ends the save without writing anything.
    if (path.empty()) return;
    if (fileExists(path) &&
        context_.messages.show(kOverwriteQuestion, MsgButtons::OKCancel, MsgIcon::Question) == MsgResult::Cancel) {
        return;
    }
    // A failed save must not pass for a saved file.
    if (php) {
        // PHP wants UTF-8, which the editor does not write.
        try {
            writePageFile(path, editor_->Text().toStdString(), language_);
        } catch (const std::exception& error) {
            showCommandError(context_.messages, error);
        }
        return;
    }
    // A status of 0 counts as saved; any other value is shown with the path and the number as a
    // critical error.
    if (const std::uint32_t status = editor_->SaveFile(QString::fromStdString(path)); status != 0) {
        context_.messages.show(commandErrorText(path + " を保存できませんでした。(エラー " + std::to_string(status) + ")"),
                               MsgButtons::OK, MsgIcon::Critical);
    }
}

}  // namespace tolvar::console
