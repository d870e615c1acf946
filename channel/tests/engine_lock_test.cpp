#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel/engine_lock.h"
#include "tests/support/temp_dir.h"

namespace tolvar::channel {
namespace {

using namespace std::chrono_literals;

// A second engine is refused while the first holds the lock, and takes it
// when the first lets go within its patience, as a killed engine's last
// thread does a moment after it reads as stopped.
TEST(EngineLock, WaitsItsPatienceForALockAboutToBeFreed) {
    tolvar::testing::TempDir dir;
    const std::string path = dir.file("engine/TOLVARAPP0001.lock");
    auto first = EngineLock::acquire(path, 0ms);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(EngineLock::acquire(path, 100ms).has_value());

    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        first.reset();
    });
    // A patience no loaded machine runs out of: the lock is free a moment
    // after the wait begins, and the wait ends as soon as it is.
    EXPECT_TRUE(EngineLock::acquire(path, 60s).has_value());
    release.join();
}

}  // namespace
}  // namespace tolvar::channel
