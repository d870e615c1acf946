// A checked application's durations travel in the state record and only then.
#include "channel/check_durations.h"

#include <gtest/gtest.h>

#include "channel/engine_status.h"

namespace tolvar::channel {
namespace {

using namespace std::chrono;

TEST(CheckDurations, CountEachCheckInEveryBucketThatHoldsIt) {
    CheckDurations durations;
    // 3 + 100 + 101 + 60000 gives the sum of 60204 ms, and the last check gives lastMs.
    for (const auto took : {milliseconds(3), milliseconds(100), milliseconds(101), milliseconds(60000)}) durations.add(took);
    EXPECT_EQ(durations.count, 4U);
    EXPECT_EQ(durations.sumMs, 60204U);
    EXPECT_EQ(durations.lastMs, 60000U);
    // The counts are cumulative and never fall; none of the nine includes the 60000 ms check, so
    // the last reads 3 while count is 4.
    EXPECT_EQ(durations.bucketsText(), "1,2,3,3,3,3,3,3,3") << "the slowest lies beyond every bound: counted in +Inf alone";
    EXPECT_EQ(CheckDurations::parseBuckets(durations.bucketsText()), durations.buckets);
    // Exactly nine non-decreasing numbers parse; an empty text, too few or too many entries, a
    // trailing comma, a fall or a non-digit each fail.
    for (const char* bad : {"", "1,2", "1,2,3,3,3,3,3,3,3,", "2,1,3,3,3,3,3,3,3", "1,2,3,3,3,3,3,3,x", "1,2,3,3,3,3,3,3,3,4"})
        EXPECT_FALSE(CheckDurations::parseBuckets(bad)) << bad;
}

TEST(CheckDurations, TravelInTheStateRecordOnlyForACheckedApplication) {
    // Truncated to whole seconds so that the parsed record can compare equal to the original.
    const auto now = time_point_cast<system_clock::duration>(floor<seconds>(system_clock::now()));
    EngineStatus state{EngineRunState::Watching, "TOLVARAPP0001", "alpha", "受注", now, 0, 0, 0, 0, 0, 0, now};
    const std::string plain = engineStatusJson(state, now);
    EXPECT_EQ(plain.find("check"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("certificate"), std::string::npos) << plain;
    state.checks.emplace();
    state.checks->add(milliseconds(42));
    state.certificateExpiry = now + days(3);
    const std::string json = engineStatusJson(state, now);
    EXPECT_NE(json.find(R"("checks":1,"check_ms":42,"check_ms_sum":42,"check_buckets":"1,1,1,1,1,1,1,1,1")"),
              std::string::npos)
        << json;
    EXPECT_EQ(parseEngineStatusJson(json), state);
    // Turning the first count into 9 makes the counts fall (9, then 1), so the whole record is
    // rejected.
    const std::string broken = std::string(json).replace(json.find("\"1,1,1"), 6, "\"9,1,1");
    EXPECT_FALSE(parseEngineStatusJson(broken)) << broken;
}

}  // namespace
}  // namespace tolvar::channel
