#pragma once
// Replacing a file so that a crash leaves either the old or the new content:
// the bytes go to a temporary file beside it, are flushed, and the temporary
// file is renamed over the old one. A failure leaves the old file whole.
#include <string>
#include <string_view>

namespace tolvar {

// Raises NumberedError (the number tells the kind of failure, the description
// names the path and the system's reason).
void replaceFileAtomically(const std::string& path, std::string_view bytes);

// The NumberedError for a failed file operation on path, from errno.
[[noreturn]] void throwFileError(const std::string& path, int errnoValue, const char* source);

}  // namespace tolvar
