/*
 * Writes widget pictures under TOLVAR_SCREENSHOTS_DIR, one folder per component, and returns each
 * picture to the caller.
 */
#include "tests/support/screenshots.h"

#include <QDir>
#include <QPixmap>

namespace tolvar::testing {

QString screenshotFolder(const QString& component) {
    const QString folder = QStringLiteral(TOLVAR_SCREENSHOTS_DIR "/") + component + '/';
    QDir().mkpath(folder);
    return folder;
}

QImage saveScreenshot(QWidget& widget, const QString& component, const QString& name) {
    const QImage image = widget.grab().toImage();
    // The picture is returned whether or not saving it worked.
    image.save(screenshotFolder(component) + name + QStringLiteral(".png"));
    return image;
}

}  // namespace tolvar::testing
