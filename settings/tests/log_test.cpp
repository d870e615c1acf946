/*
 * Checks how clsLog names a log file from a fixed date, and how it appends lines and reports
 * failures. The helper `on` hands clsLog a DateSource, so the day, week and month it sees never
 * change. The writer tests read back the exact bytes after two clsLog objects write to one path.
 * They also require every failure to be a NumberedError 50002, whose source joins the names of the
 * procedures it passed through, outermost first.
 */
#include <gtest/gtest.h>

#include "settings/clsLog.h"
#include "platform/numbered_error.h"
#include "tests/support/temp_dir.h"

namespace tolvar::settings {
namespace {

using namespace std::chrono;

// The lambda captures the three parts by value and builds the same year_month_day on every call,
// so the log's "today" stays put however often it asks.
clsLog::DateSource on(int y, unsigned m, unsigned d) {
    return [=] { return year_month_day{year{y}, month{m}, day{d}}; };
}

TEST(GetCurLogFilePath, NamesTheFileOfTheDayWeekOrMonth) {
    clsLog log(on(2001, 5, 10));
    // Layout 0 gives yyyymmdd. A folder given with or without a trailing slash yields one slash,
    // and a non-empty prefix is joined to the date by an underscore.
    EXPECT_EQ(log.GetCurLogFilePath("/logs", 0, ""), "/logs/20010510.log");
    EXPECT_EQ(log.GetCurLogFilePath("/logs/", 0, "TOLVARAPP0001"), "/logs/TOLVARAPP0001_20010510.log");
    // Layout 1 gives the year and a two-digit week. 2001 began on a Monday, so week 1 is 1–6
    // January and week 2 begins Sunday 7 January; 10 May is day 130, and (130 - 7) / 7 = 17 full
    // weeks after that, giving week 19.
    EXPECT_EQ(log.GetCurLogFilePath("/logs", 1, "TOLVARAPP0001"), "/logs/TOLVARAPP0001_200119.log");
    EXPECT_EQ(log.GetCurLogFilePath("/logs", 2, ""), "/logs/200105.log");
    // Layouts other than 0, 1 and 2, such as 3 and -1, give the folder and prefix alone, with no
    // date and no ".log".
    EXPECT_EQ(log.GetCurLogFilePath("/logs", 3, "TOLVARAPP0001"), "/logs/TOLVARAPP0001_");
    EXPECT_EQ(log.GetCurLogFilePath("/logs", -1, ""), "/logs/");
}

// Week 1 is the partial week that holds 1 January, whatever weekday that is, so a year can reach
// week 54. For example, 2000 began on a Saturday and was a leap year, which makes Sunday 31
// December open week 54.
TEST(GetCurLogFilePath, WeeksBeginOnSundayAndWeekOneHoldsTheFirstOfJanuary) {
    struct Case {
        int y;
        unsigned m, d;
        const char* name;
    };
    for (const Case& c : std::vector<Case>{
             {2000, 1, 1, "200001.log"},    // a Saturday, alone in week 1
             {2000, 1, 2, "200002.log"},    // the Sunday after
             {2000, 12, 31, "200054.log"},  // a Sunday
             {2001, 1, 1, "200101.log"},
             {2001, 1, 6, "200101.log"},    // Saturday, still week 1
             {2001, 1, 7, "200102.log"},
             {2023, 12, 31, "202353.log"},  // 2023 began on a Sunday
             {2024, 2, 29, "202409.log"},
         }) {
        clsLog log(on(c.y, c.m, c.d));
        // The streamed date names the failing case, since the loop shares one assertion.
        EXPECT_EQ(log.GetCurLogFilePath("/l", 1, ""), std::string("/l/") + c.name) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(LogWriter, AppendsAnsiLinesAndSeveralWritersShareAFile) {
    testing::TempDir dir;
    std::string path = dir.file("TOLVARAPP0001_20010510.log");
    clsLog first;
    first.FilePath(path);
    // No OpenLogFile call here: AddLog opens the path set through FilePath itself, as the error
    // trail "clsLog.AddLog.clsLog.OpenLogFile..." later shows.
    first.AddLog("2001/05/10 09:00:00\tOBJ\tSESS\t1\t監視を開始しました");
    clsLog second;
    second.OpenLogFile(path);
    second.AddLog("second");
    first.AddLog("third");
    first.CloseLogFile();
    // A second close on a writer already closed must not throw, or the test ends with an uncaught
    // exception.
    first.CloseLogFile();
    // Every line ends in CR LF, and lines from the two objects appear in the order of the AddLog
    // calls. The first line's text is expected in converted bytes, not as it was written in the
    // source.
    EXPECT_EQ(testing::readBytes(path),
              "2001/05/10 09:00:00\tOBJ\tSESS\t1\t\x8a\xc4\x8e\x8b\x82\xf0\x8a\x4a\x8e\x6e\x82\xb5\x82\xdc\x82\xb5\x82\xbd\r\n"
              "second\r\nthird\r\n");
}

// Runs the call and requires a NumberedError numbered 50002 with exactly the given source. An
// empty description skips the description check. Any other exception type is not caught and
// escapes to the test.
void expectError(const std::function<void()>& call, const std::string& source, const std::string& description) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const NumberedError& e) {
        EXPECT_EQ(e.number(), 50002);
        EXPECT_EQ(e.source(), source);
        if (!description.empty()) {
            EXPECT_EQ(e.description(), description);
        }
    }
}

TEST(LogWriter, ErrorsCarryTheProcedureTrail) {
    testing::TempDir dir;
    clsLog log;
    // With no path set, the source repeats "clsLog.OpenLogFile" for the procedure and its own
    // check, and the description joins two texts with a dot.
    expectError([&] { log.OpenLogFile(); }, "clsLog.OpenLogFile.clsLog.OpenLogFile",
                "invalid file path.Invalid Log File Path");
    expectError([&] { log.OpenLogFile(dir.file("no/such/folder.log")); }, "clsLog.OpenLogFile.OpenTextFile", "");
    // The path is kept even though opening it failed, so a later AddLog tries it again.
    EXPECT_EQ(log.FilePath(), dir.file("no/such/folder.log"));
    // AddLog's attempt to open adds its own name to the front of the trail that OpenLogFile built.
    expectError([&] { log.AddLog("x"); }, "clsLog.AddLog.clsLog.OpenLogFile.OpenTextFile", "");

    clsLog empty;
    // An object that was never given a path fails inside AddLog itself, with no OpenLogFile in the
    // trail.
    expectError([&] { empty.AddLog("x"); }, "clsLog.AddLog.clsLog", "Object variable or With block variable not set");
}

}  // namespace
}  // namespace tolvar::settings
