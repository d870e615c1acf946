/*
 * Tests parseIsoTime, which accepts only a date, a 'T', a time with seconds, and either Z or a
 * ±hh:mm offset. A valid date and time become a system_clock time point; any other form,
 * impossible date or time, or year outside the clock's range gives nothing. It also checks that
 * isoTime's output parses back.
 */
#include "platform/iso_time.h"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

using namespace std::chrono;

TEST(IsoTime, ReadsTheOffsetsAndRefusesTheRest) {
    const auto at = [](int y, unsigned m, unsigned d, int h, int min, int s) {
        return time_point_cast<system_clock::duration>(sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) +
                                                       seconds(s));
    };
    struct Case {
        const char* text;
        std::optional<system_clock::time_point> time;
    } cases[] = {
        {"2026-12-13T10:00:00+09:00", at(2026, 12, 13, 1, 0, 0)},
        {"2026-12-13T01:00:00Z", at(2026, 12, 13, 1, 0, 0)},
        {"2026-01-01T00:30:00-01:30", at(2026, 1, 1, 2, 0, 0)},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-12-13T24:00:00Z", std::nullopt},
        {"2026-12-13T10:00:00", std::nullopt},
        {"2026-12-13 10:00:00Z", std::nullopt},
        {"2026-12-13T10:00:00+0900", std::nullopt},
        {"+026-12-13T10:00:00Z", std::nullopt},
        {"1224-12-13T10:00:00Z", std::nullopt},  // before the clock's first nanosecond count
        {"9999-12-31T23:59:59Z", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseIsoTime(c.text), c.time) << c.text;
    const auto now = time_point_cast<seconds>(system_clock::now());
    // The clock is cut to whole seconds so the text form and the parsed value can compare equal.
    EXPECT_EQ(parseIsoTime(isoTime(now)), now) << isoTime(now);
}

}  // namespace
}  // namespace tolvar
