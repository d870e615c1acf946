// The test main of every Qt suite. The application must outlive every widget
// and go before Qt's own globals, so it lives on main's stack, after the
// run's own folders. Listing the tests runs this too: offscreen is the default.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/support/run_folders.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const tolvar::testing::RunFolders folders;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
