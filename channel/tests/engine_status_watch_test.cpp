// Which engines the console reads again: what an engine does to its files
// wakes the watch, what readers do does not, and the folders may come later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "channel/engine_status_watch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace tolvar::channel {
namespace {

namespace fs = std::filesystem;
using tolvar::testing::waitFor;

class EngineWatch : public ::testing::Test {
protected:
    // All that came within a short while.
    EngineStatusWatch::Changes settle() {
        EngineStatusWatch::Changes all;
        waitFor([&] {
            auto changes = watch.take();
            all.all = all.all || changes.all;
            all.ids.merge(changes.ids);
            return false;
        }, std::chrono::milliseconds(200));
        return all;
    }
    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    tolvar::testing::TempDir dir;
    const fs::path runtime = dir.path() / "run";
    EngineStatusWatch watch{runtime};
};

TEST_F(EngineWatch, FollowsTheFoldersAsTheyComeAndTheEnginesFiles) {
    ASSERT_GE(watch.fd(), 0);
    EXPECT_TRUE(watch.take().empty());
    fs::create_directories(runtime / "engine");
    EXPECT_TRUE(settle().all) << "the engines' folder came: every engine is read";

    // The engine replaces its status file through a temporary file beside it.
    write(runtime / "engine" / ".TOLVARAPP0001.json.x1Y2z3", "{}");
    fs::rename(runtime / "engine" / ".TOLVARAPP0001.json.x1Y2z3", runtime / "engine" / "TOLVARAPP0001.json");
    auto changes = settle();
    EXPECT_FALSE(changes.all);
    EXPECT_EQ(changes.ids, std::set<std::string>{"TOLVARAPP0001"});

    // An engine that ends closes its lock file, opened for writing.
    const int lock = ::open((runtime / "engine" / "TOLVARAPP0002.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(lock, 0);
    ::close(lock);
    EXPECT_EQ(settle().ids, std::set<std::string>{"TOLVARAPP0002"});

    // Readers, the console among them, wake nothing.
    std::ifstream(runtime / "engine" / "TOLVARAPP0001.json").get();
    ::close(::open((runtime / "engine" / "TOLVARAPP0002.lock").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(settle().empty());

    // A new boot's run-time folder: watched again when it is back.
    fs::remove_all(runtime);
    settle();
    fs::create_directories(runtime / "engine");
    EXPECT_TRUE(settle().all);
    write(runtime / "engine" / "TOLVARAPP0003.json", "{}");
    EXPECT_EQ(settle().ids, std::set<std::string>{"TOLVARAPP0003"});
}

}  // namespace
}  // namespace tolvar::channel
