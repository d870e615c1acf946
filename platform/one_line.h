#pragma once
// Text from anyone (a push client, an administrator's tool, the settings) as
// one line of a journal, a mail header or an alert: it can neither add lines
// nor drive the terminal or mail client that shows it.
#include <string>
#include <string_view>

namespace tolvar {

// Every control character (C0 with TAB, DEL, C1 as UTF-8) and the Unicode
// line and paragraph separators become a space; the rest is kept byte for byte.
std::string oneLine(std::string_view text);

}  // namespace tolvar
