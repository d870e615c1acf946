#pragma once
// Mail texts are kept with CR LF; the console's edit boxes show plain line ends.
#include <QString>
#include <string>

namespace tolvar::console {

inline QString mailTextForDisplay(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }
inline std::string mailTextForStore(const QString& text) { return QString(text).replace("\n", "\r\n").toStdString(); }

}  // namespace tolvar::console
