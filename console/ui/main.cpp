// TolvarConsole: the administrator's console of the hang monitor.
#include <QApplication>
#include <optional>

#include "console/core/console_context.h"
#include "console/core/console_errors.h"
#include "console/core/single_instance.h"
#include "console/ui/EventLoopClock.h"
#include "console/ui/Module1.h"
#include "console/ui/QtMessageBox.h"

int main(int argc, char* argv[]) {
    using namespace tolvar::console;
    SingleInstanceLock instance;
    if (!instance.acquire()) return 0;

    QApplication app(argc, argv);
    QtMessageBox messages;
    QtFolderDialog folders;
    QtFileDialog files;
    EventLoopClock clock;
    tolvar::RegistryRoots registry(tolvar::defaultRegistryFolder());
    std::optional<tolvar::ServiceManager> services;
    try {
        services.emplace(registry.localMachine());
    } catch (const tolvar::RegistryError& error) {
        messages.show(startupErrorText(tolvar::NumberedError(51, kConsoleSource, error.what())), MsgButtons::OK,
                      MsgIcon::None);
        return 1;
    }
    ConsoleContext context{registry, *services, messages, folders, files, clock};

    ConsoleSession session;
    if (!Main(context, session, appPathOf(QCoreApplication::applicationFilePath().toStdString()), splashMilliseconds())) {
        return 1;
    }
    return app.exec();
}
