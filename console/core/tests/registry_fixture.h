#pragma once
// Points the registry at a fresh folder for the life of a test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry.h"
#include "platform/tests/temp_dir.h"

namespace tolvar::console::testing {

class FreshRegistry : public ::testing::Test {
protected:
    FreshRegistry() { ::setenv("TOLVAR_REGISTRY_DIR", dir.path().c_str(), 1); }
    ~FreshRegistry() override { ::unsetenv("TOLVAR_REGISTRY_DIR"); }

    Registry& hklm() { return Registry::open(RegistryRoot::LocalMachine); }

    tolvar::testing::TempDir dir;
};

}  // namespace tolvar::console::testing
