/*
 * Tests lastLinesOf, which reads no more than a byte bound from a file's end and returns up to
 * count of its last lines without their LF or CR LF ends. The cases cover skipping or keeping
 * empty lines, a bound that cuts through a line, a long log of which only the end is read, and
 * paths that are not regular files.
 */
#include "platform/file_tail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using tolvar::EmptyLines;
using tolvar::lastLinesOf;
using tolvar::testing::TempDir;
using Lines = std::vector<std::string>;

TEST(FileTailTest, TakesTheLastLinesWithinTheBound) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t count, maxBytes;
        EmptyLines empty;
        Lines expected;
    };
    const Case cases[] = {
        {"CR LF and LF ends, a last line without one", "a\r\nb\nc", 2, 100, EmptyLines::Keep, {"b", "c"}},
        {"fewer lines than asked", "a\r\nb\r\n", 5, 100, EmptyLines::Keep, {"a", "b"}},
        {"empty lines kept", "a\n\nb\n", 3, 100, EmptyLines::Keep, {"a", "", "b"}},
        {"empty lines skipped before counting", "a\n\r\nb\n\n", 2, 100, EmptyLines::Skip, {"a", "b"}},
        {"the line the bound cut is dropped", "first line\nsecond\nthird\n", 10, 10, EmptyLines::Keep, {"third"}},
        {"a bound inside the only line leaves nothing", "one long line", 10, 4, EmptyLines::Keep, {}},
        {"an empty file", "", 3, 100, EmptyLines::Keep, {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        tolvar::testing::writeBytes(dir.file("log"), c.text);
        EXPECT_EQ(lastLinesOf(dir.file("log"), c.count, c.maxBytes, c.empty), c.expected) << c.what;
    }
}

TEST(FileTailTest, ReadsOnlyTheEndOfALongLog) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r\n";
    tolvar::testing::writeBytes(dir.file("long.log"), text);
    // Asking for 100000 lines still returns fewer than 20000, because only the end within the
    // default bound is read.
    const Lines all = lastLinesOf(dir.file("long.log"), 100000);
    ASSERT_FALSE(all.empty());
    EXPECT_LT(all.size(), 20000u);
    EXPECT_EQ(all.back(), "line 19999");
    // The first line returned is complete: its number is exactly 20000 minus the count returned.
    EXPECT_EQ(all.front(), "line " + std::to_string(20000 - all.size()));  // whole lines only

    tolvar::testing::writeBytes(dir.file("unended.log"), text + "last without end");
    // A last line with no end still counts as a line.
    EXPECT_EQ(lastLinesOf(dir.file("unended.log"), 3), (Lines{"line 19998", "line 19999", "last without end"}));
}

TEST(FileTailTest, WhatIsNoRegularFileReadsAsNothingAndNeverWaits) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // A FIFO, a missing path and a directory all give an empty result, and the FIFO, which has no
    // writer, must not make the call wait.
    EXPECT_TRUE(lastLinesOf(dir.file("fifo"), 3).empty());
    EXPECT_TRUE(lastLinesOf(dir.file("missing"), 3).empty());
    EXPECT_TRUE(lastLinesOf(dir.path(), 3).empty());
}

}  // namespace
