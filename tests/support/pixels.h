#pragma once
// Pictures of widgets and the pixels in them, for the offscreen tests.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

#include "tests/support/screenshots.h"

namespace tolvar::testing {

// Renders the widget as it stands and keeps a copy for people to look at,
// among the pictures of its component.
inline QImage shoot(QWidget& widget, const QString& component, const QString& name) {
    return saveScreenshot(widget, component, name).convertToFormat(QImage::Format_RGB32);
}

inline int countPixels(const QImage& image, const std::function<bool(QColor)>& match) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixelColor(x, y))) ++count;
    return count;
}

// The columns [first, last] where `color` occurs, or {-1, -1}.
inline std::pair<int, int> columnsOf(const QImage& image, QColor color) {
    std::pair<int, int> span{-1, -1};
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == color) {
                if (span.first < 0) span.first = x;
                span.second = x;
            }
    return span;
}

// With alpha, one corner pixel is see-through: an opaque picture would be
// taken for a plain bitmap.
inline QPixmap solidPicture(int width, int height, QColor color, bool withAlpha) {
    QImage image(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(color);
    if (withAlpha) image.setPixelColor(width - 1, height - 1, Qt::transparent);
    return QPixmap::fromImage(image);
}

}  // namespace tolvar::testing
