/*
 * Fills a template body field by field and tells whether a content type calls for JSON escaping.
 * renderTemplate looks each name up through TemplateValues::find, which returns the first pair
 * with that name, or null when there is none.
 */
#include "monitor/core/destinations/alert_template.h"

#include "platform/ascii_case.h"
#include "platform/json_string.h"

namespace tolvar::monitor {

const std::string* TemplateValues::find(std::string_view name) const {
    for (const auto& [field, value] : values) {
        if (field == name) return &value;
    }
    return nullptr;
}

std::string renderTemplate(std::string_view text, const TemplateValues& values, TemplateEscape escape) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t open = text.find("{{");
        if (open == std::string_view::npos) break;
        out.append(text.substr(0, open));
        text.remove_prefix(open);
        // The search starts at offset 2 so the opening braces cannot close themselves; {{}} gives
        // an empty name.
        const std::size_t close = text.find("}}", 2);
        if (close == std::string_view::npos) break;
        std::string_view name = text.substr(2, close - 2);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        const std::string* value = values.find(name);
        if (!value) {
            // Not a field: the first brace stays, and the search goes on after it.
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        if (escape == TemplateEscape::Json) {
            const std::string quoted = jsonString(*value);
            // Drops the two quotes jsonString adds and keeps the escaped content.
            out.append(quoted, 1, quoted.size() - 2);
        } else {
            out += *value;
        }
        text.remove_prefix(close + 2);
    }
    out.append(text);
    return out;
}

bool isJsonContentType(std::string_view contentType) {
    const std::string_view type = contentType.substr(0, contentType.find(';'));
    std::string lower(type);
    for (char& c : lower) c = asciiLower(c);
    while (!lower.empty() && lower.back() == ' ') lower.pop_back();
    // Example: Application/JSON ; charset=utf-8 becomes application/json and is JSON. An empty
    // type also counts as JSON.
    return lower.empty() || lower == "application/json" || (lower.size() > 5 && lower.ends_with("+json"));
}

}  // namespace tolvar::monitor
