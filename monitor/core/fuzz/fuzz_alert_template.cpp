// The administrator's body template: any text, with any values, renders
// without crashing or looping; a JSON body's values never break out of their
// strings, and a text without a field stays as it is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/core/destinations/alert_template.h"
#include "platform/json_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The input's first line is the value of every field, the rest the template.
    const std::size_t newline = input.find('\n');
    const std::string value = newline == std::string::npos ? std::string() : input.substr(0, newline);
    const std::string text = newline == std::string::npos ? input : input.substr(newline + 1);
    tolvar::monitor::TemplateValues values;
    for (const char* field : tolvar::monitor::kTemplateFields) values.values.emplace_back(field, value);

    const std::string raw = tolvar::monitor::renderTemplate(text, values, tolvar::monitor::TemplateEscape::None);
    const std::string json = tolvar::monitor::renderTemplate(text, values, tolvar::monitor::TemplateEscape::Json);
    const std::string escaped = tolvar::jsonString(value);
    // Each field's place is at least 4 bytes ("{{" "}}") and takes at most the value.
    const std::size_t places = text.size() / 4 + 1;
    if (raw.size() > text.size() + places * value.size()) __builtin_trap();
    if (json.size() > text.size() + places * escaped.size()) __builtin_trap();
    if (text.find("{{") == std::string::npos && (raw != text || json != text)) __builtin_trap();
    // A value that JSON needs to escape in no way goes in alike.
    if (escaped == "\"" + value + "\"" && raw != json) __builtin_trap();
    return 0;
}
