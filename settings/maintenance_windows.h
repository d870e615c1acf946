#pragma once
// Planned maintenance: windows during which an application (or every
// application of the machine) is silenced as if an administrator had said so
// at the window's start, until its end. Each is a value of
// HKLM\SOFTWARE\TARN\TOLVAR\Maintenance, named by the administrator, whose
// text says what and when, in local time:
//
//   TOLVARAPP0001 once 2026-12-20T01:00:00+09:00 2026-12-20T03:00:00+09:00
//   * weekly mon,thu 01:00-03:00      (an end at or before the start: the next day)
//   * cron 0 2 * * 0 120              (minute hour day month weekday, then minutes)
//
// "*" as the target is every application. Text after " # " is the reason.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tolvar::settings {

inline constexpr const char* kMaintenanceKey = "SOFTWARE\\TARN\\TOLVAR\\Maintenance";
// A window lasts at most a week, as a silence does.
inline constexpr int kMaxWindowMinutes = 10080;

using WindowClock = std::chrono::system_clock;

struct WindowSpan {
    WindowClock::time_point start, end;
    bool operator==(const WindowSpan&) const = default;
};

struct MaintenanceWindow {
    enum class Kind { Once, Weekly, Cron };
    std::string name;    // the registry value's
    std::string target;  // a notify id, or "*" for every application
    Kind kind = Kind::Once;
    WindowSpan once{};                 // Once
    unsigned weekdays = 0;             // Weekly: bit 0 Sunday ... bit 6 Saturday
    int fromMinute = 0, toMinute = 0;  // Weekly: of the day
    // Cron: the minutes, hours, days, months (1-12) and weekdays (0 Sunday)
    // it starts on, a bit each, and how long each start lasts.
    std::uint64_t cronMinutes = 0;
    std::uint32_t cronHours = 0, cronDays = 0, cronMonths = 0, cronWeekdays = 0;
    bool cronAnyDay = true, cronAnyWeekday = true;
    int minutes = 0;
    std::string reason;
    std::string text;  // as stored
    bool operator==(const MaintenanceWindow&) const = default;
};

// The window a text describes, or nullopt with what is wrong in problem.
std::optional<MaintenanceWindow> parseMaintenanceWindow(std::string_view text, std::string& problem);

bool appliesTo(const MaintenanceWindow& window, std::string_view notifyId);
// The window's span under way at now, if any.
std::optional<WindowSpan> windowAt(const MaintenanceWindow& window, WindowClock::time_point now);
// The first span that starts after now, within a year.
std::optional<WindowSpan> nextWindow(const MaintenanceWindow& window, WindowClock::time_point now);

// Of the windows that apply to notifyId: the span under way at now that
// ends last (overlapping windows make one silence), and the next to start.
struct WindowsOf {
    std::optional<WindowSpan> current;
    std::string currentName;
    std::optional<WindowSpan> next;
    std::string nextName;
    bool operator==(const WindowsOf&) const = default;
};
WindowsOf windowsOf(const std::vector<MaintenanceWindow>& windows, std::string_view notifyId,
                    WindowClock::time_point now);

// The machine's windows; a value that is no window is skipped and said in unusable.
std::vector<MaintenanceWindow> readMaintenanceWindows(const Registry& localMachine,
                                                      std::vector<std::string>* unusable = nullptr);
// Stores a window under its name, replacing one of that name; throws
// std::invalid_argument saying what is wrong with the name or the text.
void storeMaintenanceWindow(Registry& localMachine, const std::string& name, const std::string& text);
bool removeMaintenanceWindow(Registry& localMachine, const std::string& name);

}  // namespace tolvar::settings
