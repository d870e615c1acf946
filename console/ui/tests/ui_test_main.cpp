// The application must outlive every widget, so it lives on main's stack. The
// registry and the runtime folder are this run's own.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir state;
    qputenv("TOLVAR_REGISTRY_DIR", state.filePath("registry").toUtf8());
    qputenv("XDG_RUNTIME_DIR", state.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
