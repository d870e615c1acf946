// Kelvo: shows log files of the monitoring journal, one window per file.
// Usage: Kelvo PATH...   (at most ten; a "quoted" argument may hold several)
#include <QApplication>
#include <QStringList>

#include "viewer/core/command_line.h"
#include "viewer/ui/LogFileOpener.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));

    std::vector<std::string> arguments(argv + 1, argv + argc);
    QStringList paths;
    for (const auto& path : tolvar::kelvo::pathsFromArguments(arguments)) paths << QString::fromStdString(path);

    tolvar::kelvo::QtMessageBoxes messages;
    tolvar::kelvo::LogFileOpener opener(QCoreApplication::applicationDirPath() + QStringLiteral("/"), messages);
    if (paths.isEmpty()) {
        opener.openAll(paths);
        return 1;
    }
    if (opener.openAll(paths).empty()) return 0;
    return QApplication::exec();
}
