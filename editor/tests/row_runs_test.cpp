/*
 * Checks the slot classifyRow gives each byte of a row, and which rows isQuoteLine accepts.
 */
#include "editor/core/row_runs.h"

#include <gtest/gtest.h>

namespace tolvar::quillo {
namespace {

TEST(RowRuns, LinksEndWhereTheirCharactersEnd) {
    const LeadByteTable lead(932);
    RunRules rules;
    // One digit per byte: a link stops before the comma, "abc@" gets nothing, and the rule marks
    // "err" but not inside "errs".
    const auto slotsOf = [&](std::string_view row) {
        std::string kinds;
        const auto runs = classifyRow(row, false, rules, lead);
        for (std::size_t i = 0; i < row.size(); ++i) kinds += static_cast<char>('0' + slotAt(runs, i));
        return kinds;
    };
    EXPECT_EQ(slotsOf("a http://x.y, b"), "005555555555000");
    EXPECT_EQ(slotsOf("to a@b.c now"), "000666660000");
    EXPECT_EQ(slotsOf("x abc@ y"), "00000000");
    std::vector<HiliteRule> list{{"ERR", 1, true, false, false, false}};
    rules.rules = &list;
    EXPECT_EQ(slotsOf("an err, errs"), "000999000000");
    EXPECT_TRUE(isQuoteLine("> quoted", rules, lead));
    EXPECT_TRUE(isQuoteLine("|bar", rules, lead));
    EXPECT_FALSE(isQuoteLine(" >", rules, lead));
}

}  // namespace
}  // namespace tolvar::quillo
