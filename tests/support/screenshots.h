#pragma once
// Pictures of widgets for people to look at, in one folder per component:
// build/screenshots/<component>/<name>.png.
#include <QImage>
#include <QString>
#include <QWidget>

namespace tolvar::testing {

// The component's folder, created when missing; ends in "/".
QString screenshotFolder(const QString& component);

// Renders the widget as it stands, keeps the picture and returns it.
QImage saveScreenshot(QWidget& widget, const QString& component, const QString& name);

}  // namespace tolvar::testing
