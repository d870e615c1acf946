// The one rule by which the console's bars and the status page's turn a day
// of history into cells.
#include <gtest/gtest.h>

#include "history/day_bar.h"

namespace tolvar {
namespace {

constexpr std::int64_t kNow = 1797206400;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kFrom = kNow - kDay;

std::string cells(int width, char fill, std::initializer_list<std::pair<int, char>> marks = {}) {
    std::string bar(static_cast<std::size_t>(width), fill);
    for (const auto& [at, mark] : marks) bar[static_cast<std::size_t>(at)] = mark;
    return bar;
}

// A hang of a minute, lasting or just over, shows in the last cell at every
// width the views draw: the main list's 48 pixels, the page's 48 parts and
// the history window's widths.
TEST(DayBar, AOneMinuteHangShowsAtOnceAtEveryWidth) {
    for (const int width : {48, 100, 299, 640, 1280, 1920}) {
        for (const std::optional<std::int64_t> end : {std::optional<std::int64_t>(), std::optional(kNow - 1)}) {
            const std::string bar = dayBarCells({{kNow - 60, end}}, kFrom - kDay, kFrom, kNow, width);
            ASSERT_EQ(bar.size(), static_cast<std::size_t>(width));
            EXPECT_EQ(bar.back(), '0') << width;
            EXPECT_EQ(bar.find('-'), std::string::npos) << width;
        }
        // Monitored for five minutes only: the rest of the day is unknown, not up.
        const std::string young = dayBarCells({{kNow - 60, std::nullopt}}, kNow - 300, kFrom, kNow, width);
        EXPECT_EQ(young.back(), '0') << width;
        EXPECT_EQ(young.front(), '-') << width;
    }
}

TEST(DayBar, EachCellIsDownWhenAHangTouchesItElseUnknownUntilTheHistoryBegins) {
    constexpr std::int64_t part = kDay / 48;
    struct Case {
        HangSpans hangs;
        std::optional<std::int64_t> knownSince;
        std::string bar;
    };
    const Case cases[] = {
        {{}, std::nullopt, cells(48, '-')},
        {{}, kFrom - 1, cells(48, '1')},
        {{}, kFrom + 10 * part, std::string(10, '-') + std::string(38, '1')},
        {{}, kFrom + 10 * part + 1, std::string(10, '-') + std::string(38, '1')},  // its cell holds known time
        {{}, kNow, cells(48, '-')},
        {{{kFrom - 7200, kFrom - 3600}}, kFrom - 7200, cells(48, '1')},  // before the day
        {{{kFrom - 60, kFrom + 60}}, kFrom - 7200, cells(48, '1', {{0, '0'}})},
        {{{kFrom + 10 * part + 1, kFrom + 10 * part + 61}}, kFrom, cells(48, '1', {{10, '0'}})},
        {{{kFrom + 10 * part - 30, kFrom + 10 * part + 30}}, kFrom, cells(48, '1', {{9, '0'}, {10, '0'}})},
        {{{kFrom + 9 * part, kFrom + 10 * part}}, kFrom, cells(48, '1', {{9, '0'}})},  // ends where the next begins
        {{{kNow - 90, std::nullopt}}, kFrom, cells(48, '1', {{47, '0'}})},
        {{{kFrom + part, kFrom + part + 1}, {kNow - 10, kNow - 5}}, kFrom, cells(48, '1', {{1, '0'}, {47, '0'}})},
        {{{kNow - 10, kNow - 10}}, kFrom, cells(48, '1', {{47, '0'}})},  // no length: its moment
        {{{kNow + 10, std::nullopt}}, kFrom, cells(48, '1')},            // after the bar
    };
    for (const Case& c : cases) EXPECT_EQ(dayBarCells(c.hangs, c.knownSince, kFrom, kNow, 48), c.bar) << c.bar;
    EXPECT_EQ(dayBarCells({}, kFrom, kFrom, kNow, 0), "");
}

}  // namespace
}  // namespace tolvar
