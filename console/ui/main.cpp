// TolvarConsole: the administrator's console of the hang monitor.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "console/core/console_context.h"
#include "console/core/console_errors.h"
#include "console/core/single_instance.h"
#include "console/ui/EventLoopClock.h"
#include "console/ui/Module1.h"
#include "console/ui/QtMessageBox.h"
#include "platform/program_version.h"
#include "services/supervisor_client.h"

namespace {

// Printed both for the help answer and after an unknown argument.
constexpr const char* kUsage =
    "usage: TolvarConsole [Qt options such as -platform NAME]\n"
    "The administrator's console of the hang monitor: the watched web applications,\n"
    "their monitoring services, notices, mail and logs. One console runs at a time;\n"
    "starting a second one brings nothing up.\n"
    "On an installed machine the settings, registry and journals are the machine's\n"
    "(/var/lib/tolvar, /var/log/tolvar), shared by the members of tolvar-admin.\n"
    "Per account (TOLVAR_MODE=account, or not installed): SYSTEM201 in\n"
    "$TOLVAR_SETTINGS_DIR, else beside the program when that folder is writable,\n"
    "else ~/.config/tolvar; registry: $TOLVAR_REGISTRY_DIR, else ~/.local/state/tolvar.\n";

}  // namespace

int main(int argc, char* argv[]) {
    using namespace tolvar::console;
    // Answered before the window system is reached, so that they work without a display.
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "TolvarConsole", kUsage, std::cout)) return 0;
    // The places found here feed every later step: the file modes, the lock's path, the registry
    // roots, the service control and, by their mode, the channel access.
    const tolvar::Places places = tolvar::placesOfProcessOrExit("TolvarConsole");
    tolvar::applyFileModes(places);
    // The lock is taken before QApplication is built, so a second console returns 0 without
    // reaching the display. The lock lives until main returns, so it is held through app.exec().
    SingleInstanceLock instance;
    if (!instance.acquire(SingleInstanceLock::pathFor(places))) return 0;

    // QApplication removes the Qt options it knows from argc and argv. "TolvarConsole -platform
    // offscreen" therefore leaves argc at 1 and passes the check below.
    QApplication app(argc, argv);
    // Qt has taken its own options out; the console takes none of its own.
    if (argc > 1) {
        std::cerr << "TolvarConsole: unknown argument '" << argv[1] << "'\n" << kUsage;
        // Exit code 2 marks a usage error, apart from the 1 of a start-up failure.
        return 2;
    }
    QtMessageBox messages;
    QtFolderDialog folders;
    QtFileDialog files;
    EventLoopClock clock;
    tolvar::RegistryRoots registry(places);
    std::unique_ptr<tolvar::services::ServiceControl> services;
    try {
        // The machine store is opened here, inside the try, so that a RegistryError from it is
        // shown as numbered error 51 before Main builds anything.
        registry.localMachine();
        services = tolvar::services::serviceControlFor(places, registry);
    } catch (const tolvar::RegistryError& error) {
        messages.show(startupErrorText(tolvar::NumberedError(51, kConsoleSource, error.what())), MsgButtons::OK,
                      MsgIcon::None);
        return 1;
    }
    tolvar::channel::Access channelAccess;
    try {
        channelAccess = tolvar::channel::accessFor(places.mode);
    } catch (const tolvar::channel::ChannelError& error) {
        messages.show(error.what(), MsgButtons::OK, MsgIcon::None);
        return 1;
    }
    // The context is built from these locals, which all live in main and so outlast the event loop
    // below.
    ConsoleContext context{registry, *services, messages, folders, files, clock, places, channelAccess};

    ConsoleSession session;
    // When Main refuses, the program ends with 1 without entering the event loop; otherwise the
    // loop's result is the exit code.
    if (!Main(context, session, appPathOf(QCoreApplication::applicationFilePath().toStdString()),
              splashTime(std::getenv("TOLVAR_SPLASH_MS")))) {
        return 1;
    }
    return app.exec();
}
