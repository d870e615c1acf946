#pragma once
// A test run's own registry and runtime folders, named in the environment for
// the programs its tests start, so that none of them takes an installed
// machine's folders for its own, even while the package is installed beside
// the suite. Removed with everything in them at the run's end.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tolvar::testing {

class RunFolders {
public:
    RunFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvar-suite-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        ::setenv("TOLVAR_REGISTRY_DIR", (path_ / "registry").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~RunFolders() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunFolders(const RunFolders&) = delete;
    RunFolders& operator=(const RunFolders&) = delete;

private:
    std::filesystem::path path_;
};

}  // namespace tolvar::testing
