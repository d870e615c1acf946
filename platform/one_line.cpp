#include "platform/one_line.h"

namespace tolvar {

namespace {

// The length of the control character at text's start, 0 when it holds none.
std::size_t controlLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) < 0x20 || byte(0) == 0x7F) return 1;
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;  // U+0080 to U+009F
    if (text.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) return 3;
    return 0;
}

}  // namespace

std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    while (!text.empty()) {
        if (const std::size_t control = controlLength(text)) {
            line += ' ';
            text.remove_prefix(control);
        } else {
            line += text.front();
            text.remove_prefix(1);
        }
    }
    return line;
}

}  // namespace tolvar
