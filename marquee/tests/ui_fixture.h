#pragma once
// Pieces shared by the offscreen tests: pictures of the control and the
// pixels in them.
#include <QImage>
#include <QPixmap>
#include <functional>

#include "marquee/ui/QXMarquee.h"
#include "tests/support/screenshots.h"

namespace tolvar::marquee::testing {

// Renders the control as it stands and keeps a copy for people to look at.
inline QImage shoot(QXMarquee& marquee, const QString& name) {
    return ::tolvar::testing::saveScreenshot(marquee, QStringLiteral("marquee"), name)
        .convertToFormat(QImage::Format_RGB32);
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

}  // namespace tolvar::marquee::testing
