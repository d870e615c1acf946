#pragma once
// Measures and renders the marquee's content with Qt.
#include <QFont>
#include <QPixmap>
#include <array>

#include "marquee/core/content_layout.h"

namespace tolvar::marquee {

// Fonts: 0 the control's font, 1-5 the headings. Pictures: 1-9 at index 0-8.
struct ContentResources {
    std::array<QFont, 6> fonts;
    std::array<QPixmap, 9> pictures;
};

class QtContentMeasure : public ContentMeasure {
public:
    explicit QtContentMeasure(const ContentResources& resources) : resources_(resources) {}
    Size textSize(int font, std::string_view text) override;
    std::optional<Size> pictureHimetric(int picture) override;

private:
    const ContentResources& resources_;
};

// A picture ready for the content: a bitmap without an alpha channel treats
// the colour of its top-left pixel as transparent.
QPixmap preparePicture(const QPixmap& picture);

// A pixmap of exactly the layout's size; a null pixmap when the content is
// too large to hold.
QPixmap renderContent(const ContentLayout& layout, const ContentResources& resources, const QColor& back);

}  // namespace tolvar::marquee
