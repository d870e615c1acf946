/*
 * Small converters between the core's plain value types and their Qt counterparts; the font pair
 * is declared here with its bodies kept out of line.
 */
#pragma once
// Between the core's plain values and Qt's.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <string>

#include "marquee/core/marquee_types.h"

namespace tolvar::marquee {

inline QColor toQColor(OleColor color) { return QColor(redOf(color), greenOf(color), blueOf(color)); }
// Alpha is dropped: only red, green and blue cross.
inline OleColor toOleColor(const QColor& color) { return rgb(color.red(), color.green(), color.blue()); }

inline QString toQString(const std::string& text) { return QString::fromStdString(text); }
inline std::string toStdString(const QString& text) { return text.toStdString(); }

inline QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

QFont toQFont(const FontDesc& desc);
FontDesc toFontDesc(const QFont& font);

}  // namespace tolvar::marquee
