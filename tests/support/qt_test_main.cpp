// The test main of every Qt suite. The application must outlive every widget
// and go before Qt's own globals, so it lives on main's stack. Programs the
// tests start find this run's own registry and runtime folders in their
// environment. Listing the tests runs this too: offscreen is the default.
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
