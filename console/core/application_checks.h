#pragma once
// The checks the application settings dialog runs before it saves, in their
// order; each failure shows its message and ends the checks.
#include <functional>
#include <string>

#include "console/core/console_context.h"

namespace tolvar::console {

enum class AppEditField { Name, LogDirectory };

struct AppEditInput {
    std::string name;
    bool fileSaveEnabled = false;
    std::string logDirectory;
};

// The name must be 1 to 50 bytes in code page 932. With log files on, the
// folder must be given, and a missing one is created (every level) when the
// user agrees. showField(field) runs before the message about that field.
bool ValidateApplicationSettings(ConsoleContext& context, const AppEditInput& input,
                                 const std::function<void(AppEditField)>& showField);

}  // namespace tolvar::console
