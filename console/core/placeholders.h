#pragma once
// The data-file templates the console fills (the monitoring source, the
// environment test page) mark each value with a placeholder such as "{APP_NAME}".
#include <string>
#include <string_view>

namespace tolvar::console {

// Replaces every occurrence; a value that holds the placeholder is not filled again.
inline void fillPlaceholder(std::string& text, std::string_view placeholder, std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace tolvar::console
