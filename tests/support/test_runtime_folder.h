#pragma once
// The notice channel's folder that this test run's environment names
// (tests/support/qt_test_main.cpp sets it), as a program's main reads it.
#include <cstdlib>
#include <filesystem>

#include "channel/channel.h"

namespace tolvar::testing {

inline std::filesystem::path testRuntimeFolder() {
    return channel::runtimeFolder(std::getenv("TOLVAR_RUNTIME_DIR"), std::getenv("XDG_RUNTIME_DIR"));
}

}  // namespace tolvar::testing
