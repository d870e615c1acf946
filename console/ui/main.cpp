// TolvarConsole: the administrator's console of the hang monitor.
#include <QApplication>

#include "console/core/mSHBF.h"
#include "console/core/message_box.h"
#include "console/ui/Module1.h"
#include "console/ui/QtMessageBox.h"
#include "console/core/single_instance.h"

int main(int argc, char* argv[]) {
    using namespace tolvar::console;
    SingleInstanceLock instance;
    if (!instance.acquire()) return 0;

    QApplication app(argc, argv);
    QtMessageBox messages;
    ScopedMessageBox installed(messages);
    QtFolderDialog folders;
    mSHBF::instance().SetDialog(&folders);

    ConsoleSession session;
    if (!Main(session, appPathOf(QCoreApplication::applicationFilePath().toStdString()), splashMilliseconds())) {
        return 1;
    }
    return app.exec();
}
