/*
 * Checks maintenance windows: parsing their text, working out when they are under way, storing
 * them in the registry, and the "window" command. A window's text is an application identifier or
 * "*", then a kind ("once", "weekly" or "cron") with its fields, then an optional "# reason".
 * windowAt gives the span that holds an instant, with its start included and its end excluded.
 * nextWindow gives the next span to start after the instant, and windowsOf chooses among one
 * application's windows. The fixture fixes local time at +09:00, so the wall-clock times in weekly
 * and cron rules map to fixed instants.
 */
#include "settings/maintenance_windows.h"
#include "settings/window_command.h"

#include <gtest/gtest.h>
#include <time.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/iso_time.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace tolvar::settings {
namespace {

// Japan's time, without the time zone files: +09:00 all year.
class MaintenanceWindowsTest : public ::testing::Test {
protected:
    MaintenanceWindowsTest() {
        // A POSIX TZ rule, zone JST nine hours east with no daylight saving. tzset makes the C
        // library read it again.
        environment.set("TZ", "JST-9");
        ::tzset();
    }
    ~MaintenanceWindowsTest() override { ::tzset(); }

    // Dereferences without a check, so every string passed here must be a valid ISO time.
    static WindowClock::time_point at(const std::string& iso) { return *parseIsoTime(iso); }
    // Records a parse failure together with its problem text, then returns an empty window so the
    // rest of the test still runs.
    static MaintenanceWindow window(const std::string& text) {
        std::string problem;
        const auto parsed = parseMaintenanceWindow(text, problem);
        EXPECT_TRUE(parsed) << text << ": " << problem;
        return parsed.value_or(MaintenanceWindow{});
    }
    // Wraps the span as optional so it compares directly with what windowAt and nextWindow return.
    static std::optional<WindowSpan> span(const std::string& start, const std::string& end) {
        return WindowSpan{at(start), at(end)};
    }

    testing::ScopedEnvironment environment;
};

TEST_F(MaintenanceWindowsTest, TextsThatAreNoWindowsSayWhy) {
    // Among the refusals: a once window whose end comes before its start, or that lasts eight
    // days; a one-digit hour; 24:00; cron with no duration; minute 60; weekday 8; the descending
    // range 5-1; a step of 0; and durations of 0 and of 10081, one minute past a week's 10080.
    for (const char* text : {"", "*", "* daily 01:00-02:00", "* once 2026-12-20T03:00:00+09:00 2026-12-20T01:00:00+09:00",
                             "* once 2026-12-20T01:00:00+09:00 2026-12-28T01:00:00+09:00", "* weekly 01:00-02:00",
                             "* weekly mon,xyz 01:00-02:00", "* weekly mon 1:00-02:00", "* weekly mon 01:00-24:00",
                             "* cron 0 2 * * 0", "* cron 60 2 * * 0 30", "* cron 0 2 * * 8 30", "* cron 0 2 5-1 * * 30",
                             "* cron 0 2 * * * 0", "* cron 0 2 * * * 10081", "* cron */0 2 * * * 30"}) {
        std::string problem;
        EXPECT_FALSE(parseMaintenanceWindow(text, problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
}

TEST_F(MaintenanceWindowsTest, AOneOffWindowFromItsStartToItsEnd) {
    const auto once = window("TOLVARAPP0001 once 2026-12-20T01:00:00+09:00 2026-12-20T03:00:00+09:00 # DB 移行");
    // The reason is the text after "#", without the space that follows it.
    EXPECT_EQ(once.reason, "DB 移行");
    EXPECT_TRUE(appliesTo(once, "TOLVARAPP0001"));
    EXPECT_FALSE(appliesTo(once, "TOLVARAPP0002"));
    const auto whole = span("2026-12-20T01:00:00+09:00", "2026-12-20T03:00:00+09:00");
    EXPECT_EQ(nextWindow(once, at("2026-12-19T00:00:00+09:00")), whole);
    EXPECT_EQ(windowAt(once, at("2026-12-19T00:00:00+09:00")), std::nullopt);
    EXPECT_EQ(windowAt(once, at("2026-12-20T01:00:00+09:00")), whole);
    EXPECT_EQ(windowAt(once, at("2026-12-20T02:59:59+09:00")), whole);
    // The end is excluded: at 03:00 the window is already over.
    EXPECT_EQ(windowAt(once, at("2026-12-20T03:00:00+09:00")), std::nullopt);
    // Once a one-off window has started it has no next span, because nextWindow looks only at
    // starts after the instant.
    EXPECT_EQ(nextWindow(once, at("2026-12-20T01:30:00+09:00")), std::nullopt);
}

TEST_F(MaintenanceWindowsTest, AWeeklyWindowOnItsDaysAlsoPastMidnight) {
    // 2026-12-14 is a Monday.
    const auto nightly = window("* weekly mon,thu 23:00-01:30");
    EXPECT_TRUE(appliesTo(nightly, "TOLVARAPP0009"));
    const auto monday = span("2026-12-14T23:00:00+09:00", "2026-12-15T01:30:00+09:00");
    EXPECT_EQ(windowAt(nightly, at("2026-12-14T22:59:59+09:00")), std::nullopt);
    EXPECT_EQ(windowAt(nightly, at("2026-12-14T23:00:00+09:00")), monday);
    EXPECT_EQ(windowAt(nightly, at("2026-12-15T01:00:00+09:00")), monday) << "Tuesday, in Monday's window";
    EXPECT_EQ(windowAt(nightly, at("2026-12-15T23:30:00+09:00")), std::nullopt) << "no window on Tuesdays";
    // At Tuesday 00:00 Monday's window is still under way, yet the next one is Thursday's: the
    // current window is never the next.
    EXPECT_EQ(nextWindow(nightly, at("2026-12-15T00:00:00+09:00")),
              span("2026-12-17T23:00:00+09:00", "2026-12-18T01:30:00+09:00"));
    EXPECT_EQ(nextWindow(nightly, at("2026-12-18T12:00:00+09:00")),
              span("2026-12-21T23:00:00+09:00", "2026-12-22T01:30:00+09:00"));
}

TEST_F(MaintenanceWindowsTest, ACronWindowLastsItsMinutesFromEachStart) {
    // Sundays at 02:00 and the first of the month at 02:00, for 90 minutes.
    const auto cron = window("* cron 0 2 1 * sun 90");
    const auto sunday = span("2026-12-20T02:00:00+09:00", "2026-12-20T03:30:00+09:00");
    EXPECT_EQ(nextWindow(cron, at("2026-12-14T12:00:00+09:00")), sunday);
    EXPECT_EQ(windowAt(cron, at("2026-12-20T03:29:00+09:00")), sunday);
    EXPECT_EQ(windowAt(cron, at("2026-12-20T03:30:00+09:00")), std::nullopt);
    EXPECT_EQ(nextWindow(cron, at("2026-12-27T12:00:00+09:00")),
              span("2027-01-01T02:00:00+09:00", "2027-01-01T03:30:00+09:00"))
        << "either the day or the weekday, as cron";
    // Every 15 minutes for 5: from :15 to :20.
    const auto steps = window("TOLVARAPP0001 cron */15 * * * * 5");
    EXPECT_EQ(windowAt(steps, at("2026-12-14T10:17:00+09:00")),
              span("2026-12-14T10:15:00+09:00", "2026-12-14T10:20:00+09:00"));
    EXPECT_EQ(windowAt(steps, at("2026-12-14T10:20:00+09:00")), std::nullopt);
    // The next 29 February after December 2026 falls in 2028, beyond the single year the search
    // covers, so there is no next span.
    EXPECT_EQ(nextWindow(window("* cron 0 0 29 2 * 60"), at("2026-12-14T00:00:00+09:00")), std::nullopt)
        << "no 29 February within a year";
}

TEST_F(MaintenanceWindowsTest, TheLongestWindowUnderWayAndTheNextAreAnApplications) {
    const std::vector<MaintenanceWindow> windows = [&] {
        std::vector<MaintenanceWindow> list{window("* weekly mon 10:00-11:00"),
                                            window("TOLVARAPP0001 once 2026-12-14T10:30:00+09:00 2026-12-14T12:00:00+09:00"),
                                            window("TOLVARAPP0002 cron 0 13 * * * 30")};
        // Names are set by hand: here they are used only to tell the chosen windows apart in
        // windowsOf's result.
        list[0].name = "weekly";
        list[1].name = "migration";
        list[2].name = "daily";
        return list;
    }();
    // At 10:45 both the weekly window (60 minutes) and the migration (90 minutes) are under way,
    // so the longer one, the migration, is current. The next start for TOLVARAPP0001 is the
    // following Monday's weekly window, since the migration has begun and the daily window belongs
    // to TOLVARAPP0002.
    const auto first = windowsOf(windows, "TOLVARAPP0001", at("2026-12-14T10:45:00+09:00"));
    EXPECT_EQ(first.currentName, "migration");
    EXPECT_EQ(first.current, span("2026-12-14T10:30:00+09:00", "2026-12-14T12:00:00+09:00"));
    EXPECT_EQ(first.nextName, "weekly");
    // At 11:30 the weekly window ended at 11:00 and the one-off window is another application's,
    // which leaves only the daily 13:00 start.
    const auto second = windowsOf(windows, "TOLVARAPP0002", at("2026-12-14T11:30:00+09:00"));
    EXPECT_FALSE(second.current);
    EXPECT_EQ(second.nextName, "daily");
    EXPECT_EQ(second.next, span("2026-12-14T13:00:00+09:00", "2026-12-14T13:30:00+09:00"));
}

TEST_F(MaintenanceWindowsTest, WindowsAreKeptInTheRegistryByName) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    storeMaintenanceWindow(machine, "nightly", "* weekly mon 01:00-02:00");
    storeMaintenanceWindow(machine, "db", "TOLVARAPP0001 cron 0 3 * * * 30 # 索引");
    // Writing straight to the key stores text the parser refuses. The read below skips it and
    // reports it as "broken: " followed by the problem.
    machine.setString(kMaintenanceKey, "broken", "* weekly someday");
    // storeMaintenanceWindow refuses a name with a space, and refuses unparsable text, by throwing
    // invalid_argument, so neither call adds a value.
    EXPECT_THROW(storeMaintenanceWindow(machine, "bad name", "* weekly mon 01:00-02:00"), std::invalid_argument);
    EXPECT_THROW(storeMaintenanceWindow(machine, "x", "* weekly"), std::invalid_argument);
    std::vector<std::string> unusable;
    const auto windows = readMaintenanceWindows(machine, &unusable);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].name, "nightly");
    EXPECT_EQ(windows[1].reason, "索引");
    ASSERT_EQ(unusable.size(), 1u);
    EXPECT_TRUE(unusable[0].starts_with("broken: "));
    // Reports whether a window of that name was there to remove, so a second call gives false.
    EXPECT_TRUE(removeMaintenanceWindow(machine, "nightly"));
    EXPECT_FALSE(removeMaintenanceWindow(machine, "nightly"));
    EXPECT_EQ(readMaintenanceWindows(machine).size(), 1u);
}

TEST_F(MaintenanceWindowsTest, TheWindowCommandSetsListsAndRemoves) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    std::ostringstream out, err;
    // Everything after the name, "#" and reason included, is joined into the window's text. Exit
    // code 0 means done, 1 means a refused window or an unknown name, and 2 means an unknown
    // subcommand.
    EXPECT_EQ(windowCommand(machine, {"window", "set", "nightly", "*", "weekly", "mon", "23:00-01:00", "#", "更新"}, out, err), 0);
    EXPECT_EQ(windowCommand(machine, {"window", "set", "bad", "*", "weekly", "someday"}, out, err), 1);
    EXPECT_NE(err.str().find("weekly"), std::string::npos);
    std::ostringstream list;
    // The optional last argument is the "now" used for the next or current span. Each listed line
    // is the name, the text and the span, separated by tabs.
    EXPECT_EQ(windowCommand(machine, {"window", "list"}, list, err, at("2026-12-14T12:00:00+09:00")), 0);
    EXPECT_EQ(list.str(), "nightly\t* weekly mon 23:00-01:00 # 更新\tnext 2026-12-14T23:00:00+09:00 to 2026-12-15T01:00:00+09:00\n");
    std::ostringstream during;
    windowCommand(machine, {"window", "list"}, during, err, at("2026-12-15T00:00:00+09:00"));
    // When a window is under way, "list" prints "now until" its end in place of the next span.
    EXPECT_NE(during.str().find("now until 2026-12-15T01:00:00+09:00"), std::string::npos) << during.str();
    EXPECT_EQ(windowCommand(machine, {"window", "remove", "nightly"}, out, err), 0);
    EXPECT_EQ(windowCommand(machine, {"window", "remove", "nightly"}, out, err), 1);
    EXPECT_EQ(windowCommand(machine, {"window", "drop"}, out, err), 2);
}

}  // namespace
}  // namespace tolvar::settings
