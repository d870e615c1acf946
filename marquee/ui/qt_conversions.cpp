/*
 * Converts fonts both ways between the core's FontDesc and QFont, field by field.
 */
#include "marquee/ui/qt_conversions.h"

#include <algorithm>

namespace tolvar::marquee {

QFont toQFont(const FontDesc& desc) {
    QFont font(toQString(desc.name));
    // A zero or negative size keeps QFont's default size.
    if (desc.points > 0) font.setPointSizeF(desc.points);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(desc.weight, 1, 1000)));
    font.setItalic(desc.italic);
    font.setUnderline(desc.underline);
    font.setStrikeOut(desc.strikethrough);
    return font;
}

FontDesc toFontDesc(const QFont& font) {
    FontDesc desc;
    desc.name = toStdString(font.family());
    // A pixel-sized font has no point size; 16 px counts as 12 pt, as at 96 dpi.
    desc.points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    desc.weight = font.weight();
    desc.italic = font.italic();
    desc.underline = font.underline();
    desc.strikethrough = font.strikeOut();
    return desc;
}

}  // namespace tolvar::marquee
