#pragma once
// Start-up of the console: splash, settings file, main window.
#include <memory>
#include <string>

#include "console/core/console_context.h"
#include "console/core/settings_document.h"
#include "console/ui/frmMain.h"

namespace tolvar::console {

// What the process keeps from start-up to the end.
struct ConsoleSession {
    SettingsDocument settings;
    std::unique_ptr<frmMain> mainWindow;
};

// How long the splash stays at least: TOLVAR_SPLASH_MS, else five seconds.
int splashMilliseconds();

// Shows the splash for splashMs while the settings file beside appPath is
// made sure of and loaded, then shows the main window. On any failure shows
// the start-up error and returns false; the caller then ends.
bool Main(ConsoleContext& context, ConsoleSession& session, const std::string& appPath, int splashMs);

}  // namespace tolvar::console
