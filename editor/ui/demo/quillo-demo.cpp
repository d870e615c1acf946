// quillo-demo: the Quillo editor control in a window, with a file, for
// trying it and for pictures.
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <filesystem>
#include <iostream>
#include <string>

#include "editor/core/file_codec.h"
#include "editor/ui/Edit.h"
#include "platform/program_version.h"
#include "platform/registry.h"

namespace {

// Printed for --help through answeredHelpOrVersion.
constexpr const char* kUsage =
    "Usage: quillo-demo [--shot FILE.png] [FILE]\n"
    "Shows the Quillo editor control, with FILE when given. The control keeps\n"
    "its settings under the current user's registry of Tolvar.\n"
    "\n"
    "  --shot FILE.png  draw the control once into FILE.png and quit\n"
    "  --help           show this help and quit\n"
    "  --version        show the version and quit\n";

// Exits with status 2 for a bad command line, keeping it apart from status 1, which is used for
// file and picture failures.
int usageError(const std::string& what) {
    std::cerr << "quillo-demo: " << what << "\n" << "Usage: quillo-demo [--shot FILE.png] [FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Passes the arguments without the program name.
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "quillo-demo", kUsage, std::cout)) return 0;
    std::string shot, file;
    // --shot consumes the next argument even if it begins with '-'. Any other argument starting
    // with '-', including "-" alone, is rejected. The first plain argument is the file, and a
    // second one, as in "quillo-demo a.txt b.txt", exits with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--shot") {
            if (i + 1 >= argc) return usageError("--shot needs the name of a picture file");
            shot = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (file.empty()) {
            file = arg;
        } else {
            return usageError("only one file can be shown");
        }
    }
    // Checked before Qt starts, so a bad path fails without creating the application.
    if (!file.empty() && !std::filesystem::is_regular_file(file)) {
        std::cerr << "quillo-demo: " << file << ": no such file, or it is not a regular file\n";
        return 1;
    }
    // A picture needs no screen.
    if (!shot.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen when QApplication is constructed, so the offscreen setting
    // above has to come first.
    QApplication app(argc, argv);
    tolvar::RegistryRoots registry(tolvar::placesOfProcessOrExit("quillo-demo"));
    QMainWindow window;
    // Parented to the window, which deletes it.
    auto* edit = new tolvar::quillo::Edit(registry.currentUser(), &window);
    window.setCentralWidget(edit);
    window.resize(800, 560);
    // Saved settings are loaded first, so the two calls below always turn on line numbers and the
    // ruler whatever was saved.
    edit->LoadProperties();
    edit->setShowLineNumber(true);
    edit->setShowRuler(true);
    if (!file.empty()) {
        const std::uint32_t error = edit->LoadFile(QString::fromStdString(file));
        // This can still happen after the regular-file check passed, for example when the file
        // exists but cannot be opened.
        if (error == tolvar::quillo::file_error::kFileNotFound) {
            std::cerr << "quillo-demo: " << file << ": no such file, or it cannot be read\n";
            return 1;
        }
        if (error != 0) {
            std::cerr << "quillo-demo: " << file << ": the file could not be read (error 0x" << std::hex << error
                      << ")\n";
            return 1;
        }
        window.setWindowTitle(QString::fromStdString(file) + " - Quillo");
    } else {
        window.setWindowTitle("Quillo");
    }
    window.show();
    edit->setFocus();
    if (!shot.empty()) {
        // Lets the show, layout and first paint happen before the window is grabbed.
        QApplication::processEvents();
        if (!window.grab().save(QString::fromStdString(shot), "PNG")) {
            std::cerr << "quillo-demo: " << shot << ": the picture could not be written\n";
            return 1;
        }
        return 0;
    }
    return QApplication::exec();
}
