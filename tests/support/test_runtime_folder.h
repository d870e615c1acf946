#pragma once
// The notice channel's folder that this test run's environment names
// (tests/support/qt_test_main.cpp sets it), as a program's main reads it.
#include <filesystem>

#include "platform/places.h"

namespace tolvar::testing {

inline std::filesystem::path testRuntimeFolder() { return placesOfProcess().runtime; }

}  // namespace tolvar::testing
