/*
 * Checks LogRecords and LineIndex. The bytes are split into records at CRLF pairs whatever the
 * size of the pieces read, and code page 932 is converted with bad bytes shown as U+FFFD. A file
 * is read from disk even after it shrinks, folders and missing files are refused, and a read the
 * caller abandons gives nothing. linesOf reads back the first cell of each record through cellsOf.
 */
#include "viewer/core/log_records.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/codepage.h"
#include "platform/numbered_error.h"
#include "tests/support/temp_dir.h"
#include "viewer/core/line_index.h"

namespace tolvar::kelvo {
namespace {

// The first column of each line: the whole line when it holds no TAB.
std::vector<std::string> linesOf(const LogRecords& records) {
    std::vector<std::string> lines;
    // A record whose first cell is absent, such as an empty line, reads as an empty string.
    for (std::size_t i = 0; i < records.size(); ++i) lines.push_back(records.cellsOf(i).text[0].value_or(""));
    return lines;
}

struct SplitCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class LogRecordsSplit : public ::testing::TestWithParam<SplitCase> {};

// Pieces of one to three bytes put every CR, LF and pair on a join.
TEST_P(LogRecordsSplit, GivesTheLinesWhateverThePieces) {
    // Each case is read four ways, and all four must give the same lines. lastIndex is always size
    // minus one, so it is -1 when there are no lines.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, LogRecords::kReadPiece}) {
        const LogRecords records = LogRecords::fromBytes(GetParam().bytes, piece);
        EXPECT_EQ(linesOf(records), GetParam().lines) << "pieces of " << piece;
        EXPECT_EQ(records.lastIndex(), static_cast<std::int64_t>(GetParam().lines.size()) - 1);
    }
}

// The outer pairs are trimmed before splitting. "\r\r\n" loses its final pair and leaves "\r", and
// "\r\n\nx\r\n" loses its leading pair and leaves "\nx".
INSTANTIATE_TEST_SUITE_P(
    Files, LogRecordsSplit,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"OnlyLineEnds", "\r\n\r\n\r\n", {}},
        SplitCase{"OuterLineEndsIgnored", "\r\n\r\na\r\nb\r\n\r\n", {"a", "b"}},
        SplitCase{"NoFinalLineEnd", "a\r\nb", {"a", "b"}},
        SplitCase{"EmptyLineInTheMiddleIsARecord", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        SplitCase{"EmptyLinesBeforeTheLastAreRecords", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
        SplitCase{"LoneCrAndLfStayInTheLine", "a\rb\nc\r\nd\n\r", {"a\rb\nc", "d\n\r"}},
        SplitCase{"OddCrLeftAtTheEnd", "a\r\n\r", {"a", "\r"}},
        SplitCase{"OddCrAfterLeadingPairs", "\r\n\r", {"\r"}},
        SplitCase{"CrBeforeLeadingPairEnds", "\r\r\n", {"\r"}},
        SplitCase{"LfAfterLeadingPairs", "\r\n\nx\r\n", {"\nx"}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(LogRecords, ConvertsFromCodePage932AndKeepsBadBytesVisible) {
    const std::string kana = "\xBC\xDE\x8A\xC4";  // ｼﾞ and a two-byte kanji
    // The second line holds five fields: a date, "0", the kana, "1" and the kana again, so it
    // fills cells 2 and 3 and sets the marker. The final lone \x81 has no byte after it and
    // becomes a third record holding only the replacement character.
    const std::string bytes =
        utf8ToCp932("監視を開始しました。") + "\r\n2001/05/10 12:00:00\t0\t" + kana + "\t1\t" + kana + "\r\n\x81";
    for (std::size_t piece : {std::size_t{1}, LogRecords::kReadPiece}) {
        const LogRecords records = LogRecords::fromBytes(bytes, piece);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records.cellsOf(0).text[0], "監視を開始しました。");
        const LogCells cells = records.cellsOf(1);
        EXPECT_EQ(cells.text[2], cp932ToUtf8(kana));
        EXPECT_EQ(cells.text[3], cp932ToUtf8(kana));
        EXPECT_TRUE(cells.marked);
        EXPECT_EQ(records.cellsOf(2).text[0], "\xEF\xBF\xBD");
    }
}

TEST(LogRecords, ReadsAFileAndRefusesAFolder) {
    testing::TempDir dir;
    const std::string path = dir.file("20010510.log");
    // The leading and trailing pairs are dropped, so the file gives two records: first and second.
    testing::writeBytes(path, "\r\nfirst\r\nsecond\r\n");
    const auto records = LogRecords::readFile(path);
    ASSERT_TRUE(records);
    EXPECT_EQ(linesOf(*records), (std::vector<std::string>{"first", "second"}));

    // Lines are read when shown: a file cut short since gives what is left.
    std::filesystem::resize_file(path, 5);
    // After the cut the file holds five bytes, "\r\nfir". Record 0 starts at byte 2 and gives
    // "fir", and record 1 starts past the end and gives "".
    EXPECT_EQ(linesOf(*records), (std::vector<std::string>{"fir", ""}));

    // Both a folder and a missing path make readFile throw NumberedError instead of returning
    // empty records.
    EXPECT_THROW(LogRecords::readFile(dir.path().string()), NumberedError);
    EXPECT_THROW(LogRecords::readFile(dir.file("missing.log")), NumberedError);
}

TEST(LogRecords, AReadAbandonedByItsCallerGivesNothing) {
    testing::TempDir dir;
    const std::string path = dir.file("a.log");
    testing::writeBytes(path, "a\r\nb\r\n");
    int asked = 0;
    // On its first call the callback returns false (1 > 1 fails). The read then gives nothing and
    // asks no more, so one false answer ends the read.
    EXPECT_FALSE(LogRecords::readFile(path, [&] { return ++asked > 1; }));
    EXPECT_EQ(asked, 1);
}

TEST(LineIndex, GivesBackEveryStartAcrossCheckpointsAndWideDistances) {
    std::vector<std::uint64_t> starts;
    std::uint64_t start = 0;
    // The loop makes three full kStride checkpoints plus 5 more starts, so starts both on and
    // between checkpoints are checked.
    for (std::size_t i = 0; i < 3 * LineIndex::kStride + 5; ++i) {
        starts.push_back(start);
        // One-, two- and many-byte distances, one beyond 32 bits.
        start += i % 7 == 0 ? 127 : i % 7 == 1 ? 128 : i % 7 == 2 ? 16384 : i == 200 ? (std::uint64_t{1} << 40) : 2;
    }
    LineIndex index;
    for (std::uint64_t s : starts) index.append(s);
    // Every start must still come back exactly after shrinkToFit.
    index.shrinkToFit();
    ASSERT_EQ(index.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) ASSERT_EQ(index.at(i), starts[i]) << i;
}

}  // namespace
}  // namespace tolvar::kelvo
