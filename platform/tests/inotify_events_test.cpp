/*
 * Tests drainInotify, which reads every event waiting on a nonblocking inotify descriptor, calls
 * back for each in order, and returns once none is left. Watching a temp folder for IN_CLOSE_WRITE
 * turns each written file into one event carrying its name.
 */
#include "platform/inotify_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> drainedNames(int fd) {
    std::vector<std::string> names;
    tolvar::drainInotify(fd, [&](const inotify_event& event) {
        if (event.len > 0) names.emplace_back(event.name);
    });
    return names;
}

TEST(InotifyEventsTest, TakesEveryWaitingEventInOrderAndThenReturns) {
    tolvar::testing::TempDir dir;
    const tolvar::UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    ASSERT_GE(::inotify_add_watch(fd.get(), dir.path().c_str(), IN_CLOSE_WRITE), 0);
    EXPECT_TRUE(drainedNames(fd.get()).empty());  // nothing waits: it does not block

    // Far more than one read's buffer holds.
    std::vector<std::string> written;
    for (int i = 0; i < 300; ++i) {
        written.push_back("a-file-with-a-long-name-" + std::string(40, 'x') + "-" + std::to_string(i));
        tolvar::testing::writeBytes(dir.file(written.back()), "x");
    }
    EXPECT_EQ(drainedNames(fd.get()), written);
    // A second drain finds nothing, because the first took every event.
    EXPECT_TRUE(drainedNames(fd.get()).empty());
}

}  // namespace
