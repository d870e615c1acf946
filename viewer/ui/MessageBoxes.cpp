/*
 * Shows each message in a modal box titled with the application name; only Icon::Error gets the
 * critical icon.
 */
#include "viewer/ui/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace tolvar::kelvo {

void QtMessageBoxes::show(const QString& text, Icon icon) {
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

}  // namespace tolvar::kelvo
