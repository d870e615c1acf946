#include "viewer/core/log_records.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/numbered_error.h"
#include "platform/tests/temp_dir.h"

namespace tolvar::kelvo {
namespace {

std::vector<std::string> linesOf(const LogRecords& records) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < records.size(); ++i) lines.push_back(records.textOf(i));
    return lines;
}

struct SplitCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class LogRecordsSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LogRecordsSplit, GivesTheLines) {
    const LogRecords records = LogRecords::fromBytes(GetParam().bytes);
    EXPECT_EQ(linesOf(records), GetParam().lines);
    EXPECT_EQ(records.lastIndex(), static_cast<std::int64_t>(GetParam().lines.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogRecordsSplit,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"OnlyLineEnds", "\r\n\r\n\r\n", {}},
        SplitCase{"OuterLineEndsIgnored", "\r\n\r\na\r\nb\r\n\r\n", {"a", "b"}},
        SplitCase{"NoFinalLineEnd", "a\r\nb", {"a", "b"}},
        SplitCase{"EmptyLineInTheMiddleIsARecord", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        SplitCase{"LoneCrAndLfStayInTheLine", "a\rb\nc\r\nd\n\r", {"a\rb\nc", "d\n\r"}},
        SplitCase{"OddCrLeftAtTheEnd", "a\r\n\r", {"a", "\r"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogRecords, ConvertsFromCodePage932AndKeepsBadBytesVisible) {
    const std::string line = "2001/05/10 12:00:00\t0\t\xBC\xDE\x8A\xC4";  // ｼﾞ and a two-byte kanji
    const LogRecords records = LogRecords::fromBytes(utf8ToCp932("監視を開始しました。") + "\r\n" + line + "\r\n\x81");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records.textOf(0), "監視を開始しました。");
    EXPECT_EQ(records.textOf(1), cp932ToUtf8(line));
    EXPECT_EQ(records.textOf(2), "\xEF\xBF\xBD");
}

TEST(LogRecords, ALineEndAcrossTheIndexPiecesIsFound) {
    // A first line of 127 bytes and then lines of 126: every LF sits at a
    // multiple of 128, so one falls on the 16 MiB piece boundary with its CR
    // in the piece before.
    std::string bytes = std::string(127, 'f') + "\r\n";
    const std::size_t count = (std::size_t{17} << 20) / 128;
    for (std::size_t i = 1; i < count; ++i) {
        std::string line = std::to_string(i);
        line.resize(126, 'x');
        bytes += line + "\r\n";
    }
    ASSERT_EQ(bytes[std::size_t{16} << 20], '\n');
    const LogRecords records = LogRecords::fromBytes(bytes);
    ASSERT_EQ(records.size(), count);
    const std::size_t atBoundary = (std::size_t{16} << 20) / 128;
    for (std::size_t i : {atBoundary - 1, atBoundary, atBoundary + 1, count - 1}) {
        EXPECT_EQ(records.bytesOf(i).substr(0, std::to_string(i).size()), std::to_string(i)) << i;
        EXPECT_EQ(records.bytesOf(i).size(), 126u) << i;
    }
}

TEST(LogRecords, ReadsAFileAndRefusesAFolder) {
    testing::TempDir dir;
    const std::string path = dir.file("20010510.log");
    testing::writeBytes(path, "\r\nfirst\r\nsecond\r\n");
    const auto records = LogRecords::readFile(path);
    ASSERT_TRUE(records);
    EXPECT_EQ(linesOf(*records), (std::vector<std::string>{"first", "second"}));

    EXPECT_THROW(LogRecords::readFile(dir.path().string()), NumberedError);
    EXPECT_THROW(LogRecords::readFile(dir.file("missing.log")), NumberedError);
}

TEST(LogRecords, AReadAbandonedByItsCallerGivesNothing) {
    testing::TempDir dir;
    const std::string path = dir.file("a.log");
    testing::writeBytes(path, "a\r\nb\r\n");
    int asked = 0;
    EXPECT_FALSE(LogRecords::readFile(path, [&] { return ++asked > 1; }));
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace tolvar::kelvo
