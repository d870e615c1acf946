// The metrics of the machine's history: down since, the uptime ratios, and
// a history that cannot be read; checked by promtool where it is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include "monitor/web/metrics_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace tolvar::web {
namespace {


// A fixed clock in seconds, so every uptime window ends at the same instant on each run.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kHour = 3600;

// Each test gets its own temporary folder, so the history file starts absent.
class HistoryMetricsTest : public ::testing::Test {
protected:
    std::string path() const { return dir.file(kHistoryFileName); }

    tolvar::testing::TempDir dir;
    // The ids cover two up applications, one with no rows, the id an element without an Id reads
    // as, and one whose id has no number. The quoted name checks label escaping.
    const std::vector<AppStatus> apps = {
        {"TOLVARAPP0001", "受注 \"本番\"", std::nullopt},
        {"TOLVARAPP0002", "在庫", std::nullopt},
        {"TOLVARAPP0003", "未起動", std::nullopt},
        {"TOLVARAPP0000", "Id のない", std::nullopt},  // an application element without an Id reads as 0
        {"TOLVARAPPx", "名前の壊れた", std::nullopt},
    };
};

// Application 1 was first seen 4 h ago and hung for 1 h from 3 h to 2 h ago, and it has hung again
// since 1 h ago. That is 2 h down of 4 h monitored, so 0.5 in both the 24h and 30d windows, and
// down since kNow - 3600.
TEST_F(HistoryMetricsTest, DownSinceOnlyWhileDownAndTheThreeUptimesOfEachApplication) {
    auto store = IncidentStore::openForWriting(path(), false);
    store.begin(1, IncidentKind::EngineStart, kNow - 4 * kHour);
    store.end(store.begin(1, IncidentKind::Hang, kNow - 3 * kHour), kNow - 2 * kHour);
    store.begin(1, IncidentKind::Hang, kNow - kHour);  // lasting
    store.begin(2, IncidentKind::EngineStart, kNow - 40 * 24 * kHour);
    // The hang of application 2 lasted 72 * 36 = 2592 s, ten days ago. That is 2592 of the
    // 2,592,000 s in 30 days, so 0.999, and it lies outside the 24h window, which stays 1.
    store.end(store.begin(2, IncidentKind::Hang, kNow - 10 * 24 * kHour), kNow - 10 * 24 * kHour + 72 * 36);

    const std::string text = renderHistoryMetrics(apps, IncidentStore::openForReading(path()), kNow);
    for (const char* line : {
             "# TYPE tolvar_application_down_since_timestamp_seconds gauge\n",
             "tolvar_application_down_since_timestamp_seconds{id=\"TOLVARAPP0001\",name=\"受注 \\\"本番\\\"\"} 1799996400\n",
             "tolvar_application_uptime_ratio{id=\"TOLVARAPP0001\",name=\"受注 \\\"本番\\\"\",window=\"24h\"} 0.5\n",
             "tolvar_application_uptime_ratio{id=\"TOLVARAPP0001\",name=\"受注 \\\"本番\\\"\",window=\"30d\"} 0.5\n",
             "tolvar_application_uptime_ratio{id=\"TOLVARAPP0002\",name=\"在庫\",window=\"24h\"} 1\n",
             "tolvar_application_uptime_ratio{id=\"TOLVARAPP0002\",name=\"在庫\",window=\"30d\"} 0.999\n",
             "tolvar_application_uptime_ratio{id=\"TOLVARAPP0003\",name=\"未起動\",window=\"7d\"} 1\n",
             "tolvar_application_uptime_ratio{id=\"TOLVARAPP0000\",name=\"Id のない\",window=\"24h\"} 1\n",
             "tolvar_history_readable 1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    // Application 2 is up now, so it has no down-since sample at all rather than a zero.
    EXPECT_EQ(text.find("down_since_timestamp_seconds{id=\"TOLVARAPP0002\""), std::string::npos) << "answering: no sample";
    EXPECT_EQ(text.find("TOLVARAPPx"), std::string::npos) << "a name that is no application's has no history";

    // The checker runs last, so the text assertions above count even where it is missing.
    if (::access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
    const std::string file = dir.file("metrics.txt");
    tolvar::testing::writeBytes(file, text);
    // The shell gets the file name as $0 and feeds the file to the checker's standard input.
    const auto checked = tolvar::testing::runTool("/bin/sh", {"-c", "promtool check metrics < \"$0\"", file});
    EXPECT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
}

// Reading a history file that does not exist yet gives every window a ratio of 1 and still reports
// the history as readable.
TEST_F(HistoryMetricsTest, AHistoryNotYetMadeIsAllUpAndADamagedOneIsToldNotHidden) {
    const std::string none = renderHistoryMetrics(apps, IncidentStore::openForReading(path()), kNow);
    EXPECT_NE(none.find("tolvar_application_uptime_ratio{id=\"TOLVARAPP0001\",name=\"受注 \\\"本番\\\"\",window=\"24h\"} 1\n"),
              std::string::npos)
        << none;
    EXPECT_NE(none.find("tolvar_history_readable 1\n"), std::string::npos);

    // 4096 bytes of 'x' cannot be read as history, so readable drops to 0 and no ratio lines are
    // written.
    tolvar::testing::writeBytes(path(), std::string(4096, 'x'));
    const std::string damaged = renderHistoryMetrics(apps, IncidentStore::openForReading(path()), kNow);
    EXPECT_NE(damaged.find("tolvar_history_readable 0\n"), std::string::npos) << damaged;
    EXPECT_EQ(damaged.find("uptime_ratio{"), std::string::npos) << "no made-up uptime: " << damaged;
}

}  // namespace
}  // namespace tolvar::web
