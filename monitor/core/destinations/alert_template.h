#pragma once
// The body of a template destination: the administrator's text with named
// fields, {{application}} and the like, replaced by the alert's values, so
// that a service without a format of its own is reached without code. In a
// JSON body each value is escaped as a JSON string's content (the template
// writes the quotes); in any other body it goes in as it is. A name that is
// not a field, and braces that close nothing, stay as written.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::monitor {

// The names, in the order the guide lists them.
inline constexpr const char* kTemplateFields[] = {
    "kind",  "alert", "application", "id",   "machine", "subject", "body",
    "text",  "since", "time",        "by",   "status_url", "test",
};

struct TemplateValues {
    std::vector<std::pair<std::string, std::string>> values;  // name, value
    const std::string* find(std::string_view name) const;
};

enum class TemplateEscape { Json, None };

// Longer templates are refused by the dialog and the settings check.
inline constexpr std::size_t kMaxTemplateSize = 64 * 1024;

std::string renderTemplate(std::string_view text, const TemplateValues& values, TemplateEscape escape);

// Whether a content type is JSON's (application/json, or a +json type), so that values are escaped.
bool isJsonContentType(std::string_view contentType);

}  // namespace tolvar::monitor
