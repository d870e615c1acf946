#pragma once
// A test run's own registry and runtime folders, named in the environment for
// the programs its tests start, so that none of them takes an installed
// machine's folders for its own, even while the package is installed beside
// the suite. Removed with everything in them at the run's end.
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace tolvar::testing {

class RunFolders {
public:
    RunFolders() {
        ::setenv("TOLVAR_REGISTRY_DIR", (dir_.path() / "registry").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }

private:
    TempDir dir_;
};

}  // namespace tolvar::testing
