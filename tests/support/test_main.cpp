// The test main of every suite that has no main of its own (the Qt suites
// have theirs).
#include <gtest/gtest.h>

#include "tests/support/run_folders.h"

int main(int argc, char** argv) {
    const tolvar::testing::RunFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
