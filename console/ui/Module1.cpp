/*
 * Starts the console: it shows the splash, builds the main window, loads the settings and runs the
 * window's load step. It reveals the main window only after the splash has stood for its minimum
 * time. A QEventLoopLocker held in the session keeps the application alive until then. Any
 * exception tears the session down and shows a numbered start-up error.
 */
#include "console/ui/Module1.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>

#include "console/core/console_errors.h"
#include "settings/settings_folder.h"

namespace tolvar::console {

namespace {

constexpr std::chrono::milliseconds kDefaultSplashTime{5000};

// The main window first: with the splash closed first, no window would be left
// and the application would end.
void showMainWindow(ConsoleSession& session) {
    if (!session.mainWindow) return;
    session.mainWindow->show();
    if (session.splash) session.splash->close();
    session.startingUp.reset();
}

}  // namespace

std::chrono::milliseconds splashTime(const char* text) {
    // Null or empty text gives the 5000 ms default.
    if (!text || !*text) return kDefaultSplashTime;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Only a whole decimal from 0 to 60000 is accepted: "1500" gives 1500 ms, while "15s", "-1" or
    // "70000" fall back to 5000.
    return *end == '\0' && value >= 0 && value <= 60000 ? std::chrono::milliseconds(value) : kDefaultSplashTime;
}

bool Main(ConsoleContext& context, ConsoleSession& session, const std::string& appPath,
          std::chrono::milliseconds splashTime) {
    try {
        session.startingUp = std::make_unique<QEventLoopLocker>();
        session.splash = std::make_unique<frmSplash>();
        session.splash->show();
        session.splash->repaint();
        QElapsedTimer shown;
        shown.start();

        // The window is built before Load, so its constructor sees the settings document unloaded;
        // Form_Load runs after the load.
        session.mainWindow = std::make_unique<frmMain>(context, session.settings);
        session.settings.Load(appPath, tolvar::settings::settingsFolderOf(context.places, appPath));
        session.mainWindow->Form_Load();

        // The time spent loading counts against the splash: with 5000 ms and a 1200 ms load, the
        // main window shows from a timer 3800 ms later.
        const std::chrono::milliseconds left = splashTime - std::chrono::milliseconds(shown.elapsed());
        if (left.count() <= 0) {
            showMainWindow(session);
        } else {
            // The splash is the timer's context object, so destroying the splash before the timer
            // fires drops the call.
            QTimer::singleShot(left, session.splash.get(), [&session] { showMainWindow(session); });
        }
        return true;
    } catch (const std::exception& error) {
        const auto* numbered = dynamic_cast<const NumberedError*>(&error);
        // Exceptions that are not NumberedError are shown as number 51 with their what() text.
        const NumberedError shown = numbered ? *numbered : NumberedError(51, kConsoleSource, error.what());
        // The main window goes first and the locker last, so the event loop is released only after
        // both windows are gone.
        session.mainWindow.reset();
        session.splash.reset();
        session.startingUp.reset();
        context.messages.show(startupErrorText(shown), MsgButtons::OK, MsgIcon::None);
        return false;
    }
}

}  // namespace tolvar::console
