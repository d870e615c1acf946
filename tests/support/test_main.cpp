// The test main of every suite that has no main of its own (the Qt suites
// have theirs). Like theirs, it gives the run its own registry and runtime
// folders, so that the programs the tests start never take an installed
// machine's folders for their own, even while the package is installed
// beside the suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string state = (std::filesystem::temp_directory_path() / "tolvar-suite-XXXXXX").string();
    if (::mkdtemp(state.data()) == nullptr) return 1;
    ::setenv("TOLVAR_REGISTRY_DIR", (std::filesystem::path(state) / "registry").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", state.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    return result;
}
