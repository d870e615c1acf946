/*
 * Default prompts: the system beep, and a modal message box with a single Ok button and a warning
 * or information icon.
 */
#include "editor/ui/edit_prompts.h"

#include <QApplication>
#include <QMessageBox>

namespace tolvar::quillo {

void SystemPrompts::beep() { QApplication::beep(); }

void SystemPrompts::message(QWidget* parent, const QString& text, const QString& caption, Icon icon) {
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information, caption, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace tolvar::quillo
