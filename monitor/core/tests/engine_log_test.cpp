// The engine's journal: the log format, the file of the period, the journal
// options, and the recent lines kept for the mails.
#include <gtest/gtest.h>

#include <ctime>

#include "monitor/core/engine_log.h"
#include "platform/ansi_text.h"
#include "tests/support/temp_dir.h"

namespace tolvar::monitor {
namespace {

constexpr auto All = settings::JournalContent::All;
constexpr auto ErrorsOnly = settings::JournalContent::ErrorsOnly;
constexpr auto Daily = settings::JournalPeriod::Daily;
constexpr auto Weekly = settings::JournalPeriod::Weekly;
constexpr auto Monthly = settings::JournalPeriod::Monthly;

// Builds a time point from local calendar fields; month is 1-based here and shifted for std::tm,
// and tm_isdst = -1 lets mktime decide daylight saving, so 9:05 stays 9:05 on the local clock
// whatever the season.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

class EngineLogTest : public ::testing::Test {
protected:
    tolvar::testing::TempDir dir;
    // Fixed clock for the fixture: 10 May 2001, 09:05 local; tests move time by assigning this
    // field.
    std::chrono::system_clock::time_point now = localTime(2001, 5, 10, 9, 5);
    // The clock lambda reads `now` at each call, so a later assignment to `now` changes both the
    // stamp and the file the next line goes to.
    EngineLog log{"TOLVARAPP0001", "42", [this] { return now; }};
    std::string folder() const { return (dir.path() / "Log" / "TOLVARAPP0001").string(); }
};

TEST_F(EngineLogTest, WritesLinesInTheLogFormatIntoTheFileOfThePeriod) {
    log.configure({true, All, Daily, folder()});
    // Each line is date and time, identifier, the "42" given at construction, 0 or 1 for the error
    // flag, then the message, joined by tabs.
    log.write("監視を開始しました", false);
    // The CR LF inside the message comes out as two spaces, keeping the entry on one line of the
    // file.
    log.write("ﾄﾙﾊﾞｰを検出しました。\r\n二行目", true);
    const std::string day = folder() + "/TOLVARAPP0001_20010510.log";
    EXPECT_EQ(log.currentFile(), day);
    EXPECT_EQ(readAnsiLines(day), (std::vector<std::string>{
                                      "2001/05/10 09:05:00\tTOLVARAPP0001\t42\t0\t監視を開始しました",
                                      "2001/05/10 09:05:00\tTOLVARAPP0001\t42\t1\tﾄﾙﾊﾞｰを検出しました。  二行目"}));
    // The message's own CR LF was replaced, so the CR LF found in the raw bytes can only be the
    // line endings.
    EXPECT_NE(tolvar::testing::readBytes(day).find("\r\n"), std::string::npos);

    // Crossing midnight switches a daily journal to the new day's file and leaves the old file at
    // its two lines.
    now = localTime(2001, 5, 11, 0, 0);
    log.write("next day", false);
    EXPECT_EQ(readAnsiLines(folder() + "/TOLVARAPP0001_20010511.log").size(), 1u);
    EXPECT_EQ(readAnsiLines(day).size(), 2u);
}

TEST_F(EngineLogTest, JournalOptionsChooseWhatReachesTheFile) {
    struct Case {
        settings::JournalOptions journal;
        const char* file;  // empty: no file
        std::size_t lines;
    };
    // Weekly names carry the year and then the week, 19 for 10 May 2001; monthly names carry year
    // and month.
    const Case cases[] = {
        {{true, All, Weekly, folder()}, "TOLVARAPP0001_200119.log", 2},
        {{true, All, Monthly, folder()}, "TOLVARAPP0001_200105.log", 2},
        {{true, ErrorsOnly, Daily, folder()}, "TOLVARAPP0001_20010510.log", 1},
        {{false, All, Daily, folder()}, "", 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(folder());
        log.configure(c.journal);
        log.write("info", false);
        log.write("error", true);
        // An empty name marks the disabled journal, which must not even create the folder.
        if (*c.file == '\0') {
            EXPECT_FALSE(std::filesystem::exists(folder()));
            continue;
        }
        const auto lines = readAnsiLines(folder() + "/" + c.file);
        EXPECT_EQ(lines.size(), c.lines) << c.file;
        // The error line is written in every enabled case, so it is always the last one.
        EXPECT_NE(lines.back().find("\t1\terror"), std::string::npos);
    }
    // Four cases of two writes give 8 lines; asking for 100 returns only those 8.
    EXPECT_EQ(log.recent(100).size(), 8u) << "every line is kept for the mails, written or not";
}

TEST_F(EngineLogTest, AFolderThatCannotBeMadeCostsTheFileNotTheEngine) {
    // A plain file named "plain" makes "plain/sub" impossible to create, so that write is lost
    // without an exception escaping.
    tolvar::testing::writeBytes((dir.path() / "plain").string(), "x");
    log.configure({true, All, Daily, (dir.path() / "plain" / "sub").string()});
    log.write("lost", false);
    log.configure({true, All, Daily, folder()});
    log.write("kept", false);
    // Only "kept" reaches the file after the folder is reconfigured to one that works.
    EXPECT_EQ(readAnsiLines(log.currentFile()).size(), 1u);
}

TEST_F(EngineLogTest, KeepsABoundedTailOfRecentLines) {
    // Ten lines more than the cap, so the ten oldest must have been dropped.
    for (std::size_t i = 0; i < EngineLog::kRecentLines + 10; ++i) log.write("line " + std::to_string(i), false);
    const auto last = log.recent(2);
    ASSERT_EQ(last.size(), 2u);
    // The last of the two returned is the newest line, number kRecentLines + 9, so recent lists
    // oldest first.
    EXPECT_NE(last[1].find("line " + std::to_string(EngineLog::kRecentLines + 9)), std::string::npos);
    // A request larger than the tail returns the whole tail, capped at kRecentLines.
    EXPECT_EQ(log.recent(100000).size(), EngineLog::kRecentLines);
}

}  // namespace
}  // namespace tolvar::monitor
