#pragma once
// The NumberedError of a failed file operation, numbered as the run-time
// numbers file errors, with the path and the system's reason in its text.
#include <string>

namespace tolvar {

[[noreturn]] void throwFileError(const std::string& path, int errnoValue, const char* source);

}  // namespace tolvar
