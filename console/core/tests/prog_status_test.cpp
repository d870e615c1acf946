#include <gtest/gtest.h>

#include "console/core/clsProgStatus.h"

namespace tolvar::console {
namespace {

TEST(ProgStatus, CountsDistinctIdentifiersAmongTheLastThousand) {
    clsProgStatus status;
    EXPECT_EQ(status.TotalSession(), "0");
    status.AddSession("S1");
    status.AddSession("S1");
    status.AddSession("s1");  // collection keys ignore case
    EXPECT_EQ(status.TotalSession(), "1");
    EXPECT_EQ(status.TotalAccess(), "0") << "the two sets are apart";

    clsProgStatus accesses;
    for (int i = 0; i <= 1000; ++i) accesses.AddAccess("A" + std::to_string(i));
    EXPECT_EQ(accesses.TotalAccess(), "1001");
    accesses.AddAccess("A1000");  // still among the last thousand
    EXPECT_EQ(accesses.TotalAccess(), "1001");
    accesses.AddAccess("A0");  // the oldest was dropped
    EXPECT_EQ(accesses.TotalAccess(), "1002");
}

}  // namespace
}  // namespace tolvar::console
