#pragma once
// The run-time errors the console raises itself, with the descriptions the
// Japanese run-time gives them, and the texts of its error messages.
#include <exception>
#include <string>

#include "console/core/message_box.h"
#include "platform/numbered_error.h"
#include "settings/settings_errors.h"

namespace tolvar::console {

inline constexpr const char* kConsoleSource = settings::kErrorSource;

// The errors of reading the settings, which the console raises too.
using settings::objectNotSet;
using settings::overflow;
using settings::typeMismatch;

// The description of any failure: a numbered error's own, else the message.
std::string errorDescription(const std::exception& error);

// "システムエラーが発生しました。" and the description: a command's error.
std::string commandErrorText(const std::string& description);
// The same with number and source: a start-up error.
std::string startupErrorText(const NumberedError& error);

// What a window's command shows when it fails: the command's error text.
void showCommandError(MessageBox& messages, const std::exception& error);

}  // namespace tolvar::console
