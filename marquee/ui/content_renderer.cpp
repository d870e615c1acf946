/*
 * Bridges the core's content layout to Qt: QtContentMeasure answers size questions from a
 * ContentResources it only references, so the resources must outlive it, and renderContent paints
 * the laid-out text and picture items onto a pixmap filled with the back colour.
 */
#include "marquee/ui/content_renderer.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>

#include "marquee/ui/qt_conversions.h"

namespace tolvar::marquee {
namespace {

// 64 M pixels (256 MB) bounds the offscreen bitmap of a runaway text.
constexpr std::int64_t kMaxContentPixels = std::int64_t{1} << 26;
// A picture reports its size as a 96 dpi bitmap would.
constexpr double kHimetricPerPixel = 2540.0 / 96.0;

}  // namespace

Size QtContentMeasure::textSize(int font, std::string_view text) {
    // fonts.at throws for an index outside 0 to 5.
    const QFontMetrics metrics(resources_.fonts.at(static_cast<std::size_t>(font)));
    return {metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))),
            metrics.height()};
}

std::optional<Size> QtContentMeasure::pictureHimetric(int picture) {
    // Picture numbers start at 1; number 0 wraps to a huge index and at() throws.
    const QPixmap& pixmap = resources_.pictures.at(static_cast<std::size_t>(picture - 1));
    if (pixmap.isNull()) return std::nullopt;
    // A 96-pixel-wide picture reports 2540 units.
    return Size{static_cast<int>(std::lround(pixmap.width() * kHimetricPerPixel)),
                static_cast<int>(std::lround(pixmap.height() * kHimetricPerPixel))};
}

QPixmap preparePicture(const QPixmap& picture) {
    if (picture.isNull() || picture.hasAlphaChannel()) return picture;
    // The top-left pixel decides the transparent colour; every pixel of that colour is masked out.
    const QColor background = picture.toImage().pixelColor(0, 0);
    QPixmap masked = picture;
    masked.setMask(picture.createMaskFromColor(background, Qt::MaskInColor));
    return masked;
}

QPixmap renderContent(const ContentLayout& layout, const ContentResources& resources, const QColor& back) {
    const Size size = layout.size;
    // Example: 10000 × 10000 is 100 million pixels, above the 67,108,864 limit, so a null pixmap
    // comes back; the 64-bit product keeps the test from overflowing.
    if (size.width <= 0 || size.height <= 0 ||
        std::int64_t{size.width} * size.height > kMaxContentPixels)
        return {};
    QPixmap content(size.width, size.height);
    content.fill(back);
    QPainter painter(&content);
    for (const ContentItem& item : layout.items) {
        const QRect box = toQRect(item.box);
        if (item.kind == ContentItem::Kind::Picture) {
            painter.drawPixmap(box, resources.pictures.at(static_cast<std::size_t>(item.picture - 1)));
            continue;
        }
        painter.setFont(resources.fonts.at(static_cast<std::size_t>(item.font)));
        painter.setPen(toQColor(item.color));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         toQString(item.text));
    }
    return content;
}

}  // namespace tolvar::marquee
