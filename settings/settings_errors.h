#pragma once
// The run-time errors raised while reading the settings document, numbered
// and described as the console has always raised them.
#include "platform/numbered_error.h"

namespace tolvar::settings {

// The source these errors name: the console, whose errors they were first.
inline constexpr const char* kErrorSource = "TolvarConsole";

// An element the settings rely on is missing.
NumberedError objectNotSet();
// A value that should be a number is not.
NumberedError typeMismatch();
// A number that does not fit.
NumberedError overflow();

}  // namespace tolvar::settings
