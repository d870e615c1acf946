// Kelvo: shows log files of the monitoring journal, one window per file.
// Usage: Kelvo PATH...   (at most ten; a "quoted" argument may hold several)
#include <QApplication>
#include <QStringList>
#include <algorithm>
#include <iostream>

#include "platform/program_version.h"
#include "viewer/core/command_line.h"
#include "viewer/ui/LogFileOpener.h"

namespace {

constexpr const char* kUsage =
    "usage: Kelvo PATH...\n"
    "Shows each log file in a window of its own (at most ten). An argument that\n"
    "starts with a double quote may hold several paths: \"a.log\" \"b.log\".\n"
    "Every other argument is one path; a file named --help is ./--help.\n";

}  // namespace

int main(int argc, char** argv) {
    // Every argument is a path: Qt sees none of them, so it takes no options.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Alone, --help and --version are answered; among paths they are paths.
    if (tolvar::answeredHelpOrVersion(arguments, "Kelvo", kUsage, std::cout)) return 0;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvo"));

    QStringList paths;
    for (const auto& path : tolvar::kelvo::pathsFromArguments(arguments)) paths << QString::fromStdString(path);

    tolvar::kelvo::QtMessageBoxes messages;
    tolvar::kelvo::LogFileOpener opener(QCoreApplication::applicationDirPath() + QStringLiteral("/"), messages);
    if (paths.isEmpty()) {
        opener.openAll(paths);
        return 1;
    }
    // The status window closes between files: the program ends only when
    // every file is done and no viewer is left open.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&opener, &tolvar::kelvo::LogFileOpener::finished, &app, [&opener] {
        const auto& views = opener.views();
        if (std::none_of(views.begin(), views.end(), [](const auto& view) { return view && view->isVisible(); })) {
            QApplication::quit();
            return;
        }
        QApplication::setQuitOnLastWindowClosed(true);
    });
    opener.openAll(paths);
    return QApplication::exec();
}
