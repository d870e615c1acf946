#pragma once
// A JSON string: quoted, escaped, and always valid UTF-8, since bytes that are
// not are written as U+FFFD (one for each longest broken beginning, as the
// Unicode standard recommends). For JSON the system writes: mailfetch's lines,
// webhook posts.
#include <string>
#include <string_view>

namespace tolvar {

std::string jsonString(std::string_view text);

}  // namespace tolvar
