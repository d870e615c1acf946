#pragma once
// Start-up of the console: splash, settings file, main window.
#include <QEventLoopLocker>

#include <chrono>
#include <memory>
#include <string>

#include "console/core/console_context.h"
#include "console/core/settings_document.h"
#include "console/ui/frmMain.h"
#include "console/ui/frmSplash.h"

namespace tolvar::console {

// What the process keeps from start-up to the end.
struct ConsoleSession {
    SettingsDocument settings;
    std::unique_ptr<frmMain> mainWindow;
    std::unique_ptr<frmSplash> splash;  // until the main window shows
    // Closing the splash early must not end the console before the main window shows.
    std::unique_ptr<QEventLoopLocker> startingUp;
};

// How long the splash stays at least, from the text of TOLVAR_SPLASH_MS
// (0 to 60000); five seconds when it is absent or no such number.
std::chrono::milliseconds splashTime(const char* text);

// Shows the splash while the settings file beside appPath is made sure of and
// loaded, and the main window once the splash has stood for splashTime; that
// is at once when it has, else from the event loop. On any failure shows the
// start-up error and returns false; the caller then ends.
bool Main(ConsoleContext& context, ConsoleSession& session, const std::string& appPath,
          std::chrono::milliseconds splashTime);

}  // namespace tolvar::console
