/*
 * Converts TextValue numbers to text and reads ChildIndex positions from strings.
 */
#include "xmldoc/variants.h"

#include "platform/text_trim.h"

namespace tolvar::xml {

TextValue::TextValue(double number) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    // Without a format, to_chars writes the shortest text that reads back to the same double, for
    // example "0.1".
    text_.assign(buffer, result.ptr);
}

std::optional<std::int32_t> ChildIndex::readPosition(std::string_view text) {
    text = tolvar::trimSpaces(text);
    // from_chars takes a '-' sign but not '+', so one '+' is stripped here: " +12 " reads as 12.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, values beyond int32 such as "3000000000", and trailing characters such
    // as "12a".
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tolvar::xml
