#pragma once
// The core keeps code page 932 bytes; Qt speaks QString.
#include <QString>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace tolvar::quillo {

inline QString fromCp932(std::string_view bytes) {
    return QString::fromStdString(tolvar::cp932ToUtf8(bytes, tolvar::OnInvalid::Replace));
}

inline std::string toCp932(const QString& text) {
    return tolvar::utf8ToCp932(text.toStdString(), tolvar::OnInvalid::Replace);
}

}  // namespace tolvar::quillo
