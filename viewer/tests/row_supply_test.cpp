/*
 * Checks the row layer. cellsOfLine turns one line in code page 932 into four optional cells and a
 * marker, and cuts overlong fields with kCutMark. RowSupply answers requests for the current,
 * previous, next, last row, a row by position or a row by percentage. It keeps a position over the
 * records and leaves that position unchanged when it refuses. SortKey gives a new key for each
 * header click.
 */
#include "viewer/core/row_supply.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "viewer/core/sort_key.h"

namespace tolvar::kelvo {
namespace {

using Texts = std::array<std::optional<std::string>, kColumnCount>;

struct CellsCase {
    const char* name;
    std::string line;
    Texts text;
    bool marked;
};

class CellsOfLine : public ::testing::TestWithParam<CellsCase> {};

TEST_P(CellsOfLine, FillsTheColumns) {
    const LogCells cells = cellsOfLine(GetParam().line);
    EXPECT_EQ(cells.text, GetParam().text);
    EXPECT_EQ(cells.marked, GetParam().marked);
}

// Only a flag of exactly "1" marks the row, so "01", "1 " and an empty flag do not. A missing
// field is nullopt, not "", and an empty line gives four nullopt cells.
INSTANTIATE_TEST_SUITE_P(
    Lines, CellsOfLine,
    ::testing::Values(
        CellsCase{"Marked", "d\to\ts\t1\tmsg", {"d", "o", "s", "msg"}, true},
        CellsCase{"Zero", "d\to\ts\t0\tmsg", {"d", "o", "s", "msg"}, false},
        CellsCase{"LeadingZero", "d\to\ts\t01\tmsg", {"d", "o", "s", "msg"}, false},
        CellsCase{"EmptyFlag", "d\to\ts\t\tmsg", {"d", "o", "s", "msg"}, false},
        CellsCase{"FlagWithSpace", "d\to\ts\t1 \tmsg", {"d", "o", "s", "msg"}, false},
        CellsCase{"NoFlagField", "d\to\ts", {"d", "o", "s", std::nullopt}, false},
        CellsCase{"FlagButNoContent", "d\to\ts\t1", {"d", "o", "s", std::nullopt}, true},
        CellsCase{"ContentKeepsItsTabs", "d\to\ts\t1\ta\tb\t\tc", {"d", "o", "s", "a\tb\t\tc"}, true},
        CellsCase{"EmptyLine", "", {}, false},
        CellsCase{"OneField", "\xC6\xC1\xBC\xDE", {"ﾆﾁｼﾞ", std::nullopt, std::nullopt, std::nullopt}, false},
        // A TAB that follows a lead byte is the bad character's second byte.
        CellsCase{"TabAfterALeadByte", "d\t\x81\tb\ts", {"d", "\xEF\xBF\xBD" "b", "s", std::nullopt}, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The limit counts characters, not bytes. kMaxShownCharacters+1 two-byte characters show the first
// kMaxShownCharacters of them plus kCutMark. Content of exactly kMaxShownCharacters is left whole,
// and content made of TABs is cut the same way.
TEST(CellsOfLine, AnOverlongFieldShowsItsStartAndIsMarkedCut) {
    const std::string cut = std::string(kCutMark);
    const std::string wide = utf8ToCp932("監");  // two bytes, one character
    std::string many;
    for (std::size_t i = 0; i < kMaxShownCharacters + 1; ++i) many += wide;
    std::string shown;
    for (std::size_t i = 0; i < kMaxShownCharacters; ++i) shown += "監";

    const LogCells longFirst = cellsOfLine(many + "\to\ts\t1\t" + std::string(kMaxShownCharacters, 'c'));
    EXPECT_EQ(longFirst.text, (Texts{shown + cut, "o", "s", std::string(kMaxShownCharacters, 'c')}));
    EXPECT_TRUE(longFirst.marked);

    const LogCells tabs = cellsOfLine("d\to\ts\t1\t" + std::string(3 * kMaxShownCharacters, '\t'));
    EXPECT_EQ(tabs.text[3], std::string(kMaxShownCharacters, '\t') + cut);

    const LogCells longFlag = cellsOfLine("d\to\ts\t" + std::string(kMaxShownCharacters, '1') + "1\tm");
    // A flag one character longer than kMaxShownCharacters is not "1", even though it is all ones.
    EXPECT_FALSE(longFlag.marked);
}

class RowSupplyTest : public ::testing::Test {
protected:
    // Five records, r0 to r4, so lastIndex is 4.
    LogRecords records = LogRecords::fromBytes("r0\r\nr1\r\nr2\r\nr3\r\nr4\r\n");
    RowSupply supply{&records};

    std::string answerAt(std::int64_t position, RowRequest request) {
        supply.setPosition(position);
        const RowAnswer answer = supply.answer(request);
        // The result is the first cell and the position after the request, joined by "@". A
        // refusal reads "refused".
        return answer.refused ? "refused" : answer.cells.text[0].value_or("?") + "@" + std::to_string(supply.position());
    }
};

TEST_F(RowSupplyTest, AnswersEveryRequest) {
    EXPECT_EQ(answerAt(2, RowRequest::Current), "r2@2");
    EXPECT_EQ(answerAt(2, RowRequest::Previous), "r1@1");
    EXPECT_EQ(answerAt(2, RowRequest::Next), "r3@3");
    EXPECT_EQ(answerAt(3, RowRequest::Position), "r3@3");
    EXPECT_EQ(answerAt(0, RowRequest::Last), "r4@4");
    EXPECT_EQ(answerAt(0, RowRequest::Percentage), "r0@0");
    // Percentage takes the position as a percent of the last index: with last index 4, 0 gives row
    // 0, 50 gives row 2 and 100 gives row 4.
    EXPECT_EQ(answerAt(50, RowRequest::Percentage), "r2@2");
    EXPECT_EQ(answerAt(100, RowRequest::Percentage), "r4@4");
}

TEST_F(RowSupplyTest, RefusesBeyondBothEndsAndKeepsThePosition) {
    // A refused Previous at 0 and a refused Next at 4 leave the position where it was.
    EXPECT_EQ(answerAt(0, RowRequest::Previous), "refused");
    EXPECT_EQ(supply.position(), 0);
    EXPECT_EQ(answerAt(4, RowRequest::Next), "refused");
    EXPECT_EQ(supply.position(), 4);
    // Position 5, position -1 and 101 percent all lie outside the five rows and are refused.
    EXPECT_EQ(answerAt(5, RowRequest::Position), "refused");
    EXPECT_EQ(answerAt(-1, RowRequest::Current), "refused");
    EXPECT_EQ(answerAt(101, RowRequest::Percentage), "refused");
}

TEST(RowSupply, AnEmptyOrMissingTableRefusesEverything) {
    const LogRecords empty = LogRecords::fromBytes("\r\n");
    // A table with no records and a supply with no table both refuse every request. Each request
    // works on a fresh copy of base, so no request sees a position changed by another.
    for (const RowSupply& base : {RowSupply{&empty}, RowSupply{}}) {
        for (RowRequest request : {RowRequest::Current, RowRequest::Previous, RowRequest::Next,
                                   RowRequest::Percentage, RowRequest::Position, RowRequest::Last}) {
            RowSupply supply = base;
            EXPECT_TRUE(supply.answer(request).refused) << static_cast<int>(request);
        }
    }
}

TEST(SortKey, AClickSetsTheKeyAndASecondClickInvertsIt) {
    SortKey key;
    // A first click on a column sets flag true, a second click on the same column inverts it, and
    // a click on another column sets flag true again.
    key = key.clicked(2);
    EXPECT_EQ(key.column, 2);
    EXPECT_TRUE(key.flag);
    key = key.clicked(2);
    EXPECT_FALSE(key.flag);
    key = key.clicked(0);
    EXPECT_EQ(key.column, 0);
    EXPECT_TRUE(key.flag);
}

}  // namespace
}  // namespace tolvar::kelvo
