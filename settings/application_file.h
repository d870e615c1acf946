#pragma once
// One application of a settings file, read without building the others: on a
// machine with a thousand applications each engine reads only its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/application_settings.h"

namespace tolvar::settings {

// The first child of "Applications" whose Id is id, as the whole document
// would give it; nullopt when there is none. NumberedError when the file
// cannot be read or lacks an element the answer depends on.
std::optional<ApplicationSettings> ReadApplicationOfFile(const std::string& path, std::int32_t id);

// Where that child's element is in the file's text (code page 932), found
// with the document's own tag rules; nullopt when the text is unusual
// around it (an Id to decode, an Id that is no number before it), and the
// whole document must answer.
std::optional<std::string_view> FindApplicationText(std::string_view fileText, std::int32_t id);

}  // namespace tolvar::settings
