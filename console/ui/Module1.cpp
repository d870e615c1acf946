#include "console/ui/Module1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>

#include "console/core/console_errors.h"
#include "console/ui/frmSplash.h"

namespace tolvar::console {

int splashMilliseconds() {
    const char* text = std::getenv("TOLVAR_SPLASH_MS");
    if (!text || !*text) return 5000;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 0 && value <= 60000 ? static_cast<int>(value) : 5000;
}

bool Main(ConsoleContext& context, ConsoleSession& session, const std::string& appPath, int splashMs) {
    try {
        frmSplash splash;
        splash.show();
        splash.repaint();
        QElapsedTimer shown;
        shown.start();

        session.mainWindow = std::make_unique<frmMain>(context, session.settings);
        session.settings.Load(appPath);
        session.mainWindow->Form_Load();

        while (shown.elapsed() < splashMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            splash.repaint();
            QThread::msleep(10);
        }
        splash.close();
        session.mainWindow->show();
        return true;
    } catch (const std::exception& error) {
        const auto* numbered = dynamic_cast<const NumberedError*>(&error);
        const NumberedError shown = numbered ? *numbered : NumberedError(51, kConsoleSource, error.what());
        session.mainWindow.reset();
        context.messages.show(startupErrorText(shown), MsgButtons::OK, MsgIcon::None);
        return false;
    }
}

}  // namespace tolvar::console
