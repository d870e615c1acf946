#include "services/boot_starts.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace tolvar::services {
namespace {

// Lines come as the pipe gives them, a line split between two reads too; the
// boot's end ends every start it told of.
TEST(BootStartsTest, StartsAreUnderWayFromTheirBeginToTheirEndOrTheBootsEnd) {
    BootPipe pipe;
    BootStarts starts(std::move(pipe.reading));
    const auto tell = [&](std::string_view text) {
        ASSERT_EQ(::write(pipe.writing.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    tell("+Alpha\n+Be");
    auto told = starts.take();
    EXPECT_TRUE(told.ended.empty());
    EXPECT_EQ(starts.underWay(), (std::unordered_set<std::string>{"alpha"}));
    tell("ta\n-ALPHA\n");
    told = starts.take();
    EXPECT_EQ(told.ended, (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(starts.underWay(), (std::unordered_set<std::string>{"beta"}));
    EXPECT_FALSE(told.bootOver);
    pipe.writing.reset();
    told = starts.take();
    EXPECT_TRUE(told.bootOver);
    EXPECT_EQ(told.ended, (std::vector<std::string>{"beta"}));
    EXPECT_TRUE(starts.underWay().empty());
    EXPECT_FALSE(starts.take().bootOver) << "told once";
}

}  // namespace
}  // namespace tolvar::services
