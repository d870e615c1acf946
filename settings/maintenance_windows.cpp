/*
 * Turns the administrator's window texts into MaintenanceWindow values and answers, for a given
 * moment, which span of a window is under way and which starts next. A window is one of three
 * kinds: a fixed interval, weekday bits with a minute-of-day range, or cron fields held as one bit
 * per value plus a length in minutes. The weekly and cron kinds are worked out in local time
 * through localtime_r and mktime, so their spans follow the local clock across daylight-saving
 * changes. windowsOf combines windowAt and nextWindow over the windows that apply to one notify
 * id, and the registry functions read, check and store the texts as values of kMaintenanceKey.
 */
#include "settings/maintenance_windows.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include "platform/iso_time.h"

namespace tolvar::settings {

namespace {

using std::chrono::minutes;
using TimePoint = WindowClock::time_point;

// The index is both tm_wday and the bit number in MaintenanceWindow::weekdays, so "sun" must stay
// first.
constexpr std::array<std::string_view, 7> kWeekdays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Splits on single spaces only: runs of spaces give no empty words, and tabs stay inside a word,
// e.g. "  a  b" gives {"a", "b"}.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        // find gives npos when no space is left; min clamps it to the size so the last word is
        // taken whole.
        const auto end = std::min(text.find(' '), text.size());
        out.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return out;
}

// The whole text must be one decimal number within [low, high]; from_chars refuses a leading '+',
// takes "07" as 7, and an empty text fails.
std::optional<int> number(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// "HH:MM" as minutes of the day.
std::optional<int> clockMinutes(std::string_view text) {
    const auto colon = text.find(':');
    // Exactly two digits on each side, so "1:00" and "01:0" are refused.
    if (colon != 2 || text.size() != 5) return std::nullopt;
    const auto hours = number(text.substr(0, colon), 0, 23);
    const auto mins = number(text.substr(colon + 1), 0, 59);
    if (!hours || !mins) return std::nullopt;
    return *hours * 60 + *mins;
}

// One cron field: "*", "N", "A-B", any of them with "/STEP", lists of them.
std::optional<std::uint64_t> cronField(std::string_view text, int low, int high) {
    std::uint64_t bits = 0;
    while (true) {
        const auto comma = std::min(text.find(','), text.size());
        std::string_view part = text.substr(0, comma);
        int step = 1;
        if (const auto slash = part.find('/'); slash != std::string_view::npos) {
            const auto parsed = number(part.substr(slash + 1), 1, high);
            if (!parsed) return std::nullopt;
            step = *parsed;
            part = part.substr(0, slash);
        }
        int from = low, to = high;
        if (part != "*") {
            const auto dash = part.find('-');
            // With no dash, substr(0, npos) is the whole part, so a single value is read here.
            const auto first = number(part.substr(0, dash), low, high);
            if (!first) return std::nullopt;
            from = to = *first;
            if (dash != std::string_view::npos) {
                const auto last = number(part.substr(dash + 1), low, high);
                if (!last || *last < from) return std::nullopt;
                to = *last;
            }
        }
        for (int value = from; value <= to; value += step) bits |= std::uint64_t{1} << value;
        if (comma == text.size()) return bits;
        text.remove_prefix(comma + 1);
    }
}

tm localOf(TimePoint time) {
    const time_t seconds = WindowClock::to_time_t(time);
    tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

// The local time of day minutes on the day of local (its date only).
TimePoint atLocal(tm day, int minuteOfDay, int dayOffset = 0) {
    day.tm_mday += dayOffset;
    day.tm_hour = minuteOfDay / 60;
    day.tm_min = minuteOfDay % 60;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    return WindowClock::from_time_t(::mktime(&day));
}

bool cronDay(const MaintenanceWindow& window, const tm& local) {
    // tm_mon counts 0 to 11 while cronMonths uses bits 1 to 12, hence the +1; tm_mday already
    // matches cronDays' bits 1 to 31.
    if (!(window.cronMonths >> (local.tm_mon + 1) & 1)) return false;
    const bool day = window.cronDays >> local.tm_mday & 1, weekday = window.cronWeekdays >> local.tm_wday & 1;
    // As cron has it: with both restricted, either one will do.
    if (!window.cronAnyDay && !window.cronAnyWeekday) return day || weekday;
    // With one field unrestricted its bits are all set, so this reduces to the other field's test.
    return day && weekday;
}

TimePoint floorMinute(TimePoint time) { return std::chrono::floor<minutes>(time); }

// The first cron start at or after from, before limit: whole days and hours
// that hold none are passed over at once.
std::optional<TimePoint> cronStartFrom(const MaintenanceWindow& window, TimePoint from, TimePoint limit) {
    // Rounds up, so a from already on a whole minute counts as a start candidate itself.
    TimePoint at = std::chrono::ceil<minutes>(from);
    while (at < limit) {
        const tm local = localOf(at);
        // Never back, whatever a change of the clocks makes of local times.
        if (!cronDay(window, local)) {
            // Jumps to the next local midnight, passing a day that matches no day field in one
            // step.
            at = std::max(at + minutes(1), atLocal(local, 0, 1));
        } else if (!(window.cronHours >> local.tm_hour & 1)) {
            // At hour 23 this asks for minute 1440, which mktime turns into the next day's
            // midnight.
            at = std::max(at + minutes(1), atLocal(local, (local.tm_hour + 1) * 60));
        } else if (!(window.cronMinutes >> local.tm_min & 1)) {
            at += minutes(1);
        } else {
            return at;
        }
    }
    return std::nullopt;
}

bool isWindowName(std::string_view name) {
    // The same rule storeMaintenanceWindow reports when it refuses a name.
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

}  // namespace

std::optional<MaintenanceWindow> parseMaintenanceWindow(std::string_view text, std::string& problem) {
    MaintenanceWindow window;
    // text keeps the whole input, reason included; the reason is cut at the first " # ", so a '#'
    // without spaces around it stays in the fields.
    window.text = std::string(text);
    if (const auto hash = text.find(" # "); hash != std::string_view::npos) {
        window.reason = std::string(text.substr(hash + 3));
        text = text.substr(0, hash);
    }
    const auto parts = words(text);
    if (parts.size() < 2) {
        problem = "a window is TARGET once|weekly|cron ...";
        return std::nullopt;
    }
    window.target = std::string(parts[0]);
    if (parts[1] == "once" && parts.size() == 4) {
        const auto start = parseIsoTime(parts[2]), end = parseIsoTime(parts[3]);
        // The end must be later than the start and at most kMaxWindowMinutes after it; exactly a
        // week is taken.
        if (!start || !end || *end <= *start || *end - *start > minutes(kMaxWindowMinutes)) {
            problem = "once takes a start and a later end (2026-12-20T01:00:00+09:00), at most a week apart";
            return std::nullopt;
        }
        window.kind = MaintenanceWindow::Kind::Once;
        window.once = {*start, *end};
        return window;
    }
    if (parts[1] == "weekly" && parts.size() == 4) {
        window.kind = MaintenanceWindow::Kind::Weekly;
        std::string_view days = parts[2];
        // Each item must be a lowercase name of kWeekdays; a repeated day sets the same bit, a
        // trailing comma ends the loop and is taken, and a leading comma gives an empty item that
        // is refused.
        while (!days.empty()) {
            const auto comma = std::min(days.find(','), days.size());
            const auto found = std::find(kWeekdays.begin(), kWeekdays.end(), days.substr(0, comma));
            if (found == kWeekdays.end()) {
                problem = "weekly takes weekdays as sun,mon,tue,wed,thu,fri,sat";
                return std::nullopt;
            }
            window.weekdays |= 1u << (found - kWeekdays.begin());
            days.remove_prefix(std::min(comma + 1, days.size()));
        }
        const auto dash = parts[3].find('-');
        const auto from = clockMinutes(parts[3].substr(0, dash));
        // Without a dash there is no end; "01:00-03:00" gives from 60 and to 180, and an equal
        // from and to makes a span of a whole day.
        const auto to = dash == std::string_view::npos ? std::nullopt : clockMinutes(parts[3].substr(dash + 1));
        if (window.weekdays == 0 || !from || !to) {
            problem = "weekly takes weekdays and a time range, as mon,thu 01:00-03:00";
            return std::nullopt;
        }
        window.fromMinute = *from;
        window.toMinute = *to;
        return window;
    }
    if (parts[1] == "cron" && parts.size() == 8) {
        window.kind = MaintenanceWindow::Kind::Cron;
        // Weekdays may be named, as crontab allows: sun to sat.
        std::string weekdayField(parts[6]);
        // Names become digits before parsing, so "mon-fri" reads as "1-5"; cronAnyWeekday below
        // still looks at the field as written.
        for (std::size_t day = 0; day < kWeekdays.size(); ++day)
            for (auto at = weekdayField.find(kWeekdays[day]); at != std::string::npos; at = weekdayField.find(kWeekdays[day]))
                weekdayField.replace(at, kWeekdays[day].size(), std::to_string(day));
        const auto mins = cronField(parts[2], 0, 59), hours = cronField(parts[3], 0, 23),
                   days = cronField(parts[4], 1, 31), months = cronField(parts[5], 1, 12),
                   weekdays = cronField(weekdayField, 0, 7);
        const auto lasting = number(parts[7], 1, kMaxWindowMinutes);
        if (!mins || !hours || !days || !months || !weekdays || !lasting) {
            problem = "cron takes five fields (minute hour day month weekday) and the minutes each start lasts, 1 to " +
                      std::to_string(kMaxWindowMinutes);
            return std::nullopt;
        }
        window.cronMinutes = *mins;
        window.cronHours = static_cast<std::uint32_t>(*hours);
        window.cronDays = static_cast<std::uint32_t>(*days);
        window.cronMonths = static_cast<std::uint32_t>(*months);
        // 7 is Sunday too.
        window.cronWeekdays = static_cast<std::uint32_t>((*weekdays | (*weekdays >> 7)) & 0x7f);
        window.cronAnyDay = parts[4] == "*";
        window.cronAnyWeekday = parts[6] == "*";
        window.minutes = *lasting;
        return window;
    }
    problem = "a window is TARGET once START END, TARGET weekly DAYS HH:MM-HH:MM or TARGET cron M H D MON W MINUTES";
    return std::nullopt;
}

bool appliesTo(const MaintenanceWindow& window, std::string_view notifyId) {
    return window.target == "*" || window.target == notifyId;
}

std::optional<WindowSpan> windowAt(const MaintenanceWindow& window, TimePoint now) {
    switch (window.kind) {
        case MaintenanceWindow::Kind::Once:
            // The end is exclusive: at exactly once.end no span is under way.
            if (window.once.start <= now && now < window.once.end) return window.once;
            return std::nullopt;
        case MaintenanceWindow::Kind::Weekly: {
            const tm today = localOf(now);
            // Today's, and yesterday's that lasts past midnight.
            for (const int offset : {0, -1}) {
                // The +7 keeps the weekday non-negative when yesterday is looked at on a Sunday.
                const int weekday = (today.tm_wday + 7 + offset) % 7;
                if (!(window.weekdays >> weekday & 1)) continue;
                const TimePoint start = atLocal(today, window.fromMinute, offset);
                const TimePoint end =
                    atLocal(today, window.toMinute, offset + (window.toMinute <= window.fromMinute ? 1 : 0));
                if (start <= now && now < end) return WindowSpan{start, end};
            }
            return std::nullopt;
        }
        case MaintenanceWindow::Kind::Cron: {
            // The earliest start that can still hold now: a span of m minutes starting m-1 minutes
            // before now's minute ends one minute after it. E.g. 120 minutes at 03:30:20 looks
            // from 01:31.
            const TimePoint from = floorMinute(now) - minutes(window.minutes - 1);
            std::optional<WindowSpan> found;
            // The latest start whose span holds now.
            for (auto start = cronStartFrom(window, from, floorMinute(now) + minutes(1)); start;
                 start = cronStartFrom(window, *start + minutes(1), floorMinute(now) + minutes(1)))
                if (now < *start + minutes(window.minutes)) found = WindowSpan{*start, *start + minutes(window.minutes)};
            return found;
        }
    }
    return std::nullopt;
}

std::optional<WindowSpan> nextWindow(const MaintenanceWindow& window, TimePoint now) {
    // Only the cron kind uses this bound.
    const TimePoint limit = now + std::chrono::days(366);
    switch (window.kind) {
        case MaintenanceWindow::Kind::Once:
            if (window.once.start > now) return window.once;
            return std::nullopt;
        case MaintenanceWindow::Kind::Weekly: {
            const tm today = localOf(now);
            // Offsets run to 7 so that today's window whose start has passed is found again a week
            // later.
            for (int offset = 0; offset <= 7; ++offset) {
                if (!(window.weekdays >> ((today.tm_wday + offset) % 7) & 1)) continue;
                const TimePoint start = atLocal(today, window.fromMinute, offset);
                // A start equal to now is not the next one: only starts strictly after now count.
                if (start <= now) continue;
                return WindowSpan{start, atLocal(today, window.toMinute,
                                                 offset + (window.toMinute <= window.fromMinute ? 1 : 0))};
            }
            return std::nullopt;
        }
        case MaintenanceWindow::Kind::Cron: {
            // The second is added so that a start in now's minute at or before now is not
            // returned.
            const auto start = cronStartFrom(window, now + std::chrono::seconds(1), limit);
            if (!start) return std::nullopt;
            return WindowSpan{*start, *start + minutes(window.minutes)};
        }
    }
    return std::nullopt;
}

WindowsOf windowsOf(const std::vector<MaintenanceWindow>& windows, std::string_view notifyId, TimePoint now) {
    WindowsOf of;
    for (const MaintenanceWindow& window : windows) {
        if (!appliesTo(window, notifyId)) continue;
        // The under-way span that ends last wins; on equal ends the earlier window in the list
        // keeps it.
        if (const auto span = windowAt(window, now); span && (!of.current || span->end > of.current->end)) {
            of.current = span;
            of.currentName = window.name;
        }
        // The earliest next start wins, ties again going to the earlier window.
        if (const auto span = nextWindow(window, now); span && (!of.next || span->start < of.next->start)) {
            of.next = span;
            of.nextName = window.name;
        }
    }
    return of;
}

std::vector<MaintenanceWindow> readMaintenanceWindows(const Registry& localMachine, std::vector<std::string>* unusable) {
    std::vector<MaintenanceWindow> windows;
    for (const RegistryValue& value : localMachine.values(kMaintenanceKey)) {
        // A value that is not a string is reported with this text, since parseMaintenanceWindow is
        // never called for it.
        std::string problem = "not a text";
        std::optional<MaintenanceWindow> window;
        if (value.type == RegistryType::String) window = parseMaintenanceWindow(value.data, problem);
        if (!window) {
            if (unusable) unusable->push_back(value.name + ": " + problem);
            continue;
        }
        // The text carries no name, so it is taken from the registry value.
        window->name = value.name;
        windows.push_back(std::move(*window));
    }
    return windows;
}

void storeMaintenanceWindow(Registry& localMachine, const std::string& name, const std::string& text) {
    // Name and text are both checked before the write, so a text that does not parse is never
    // stored.
    if (!isWindowName(name))
        throw std::invalid_argument("a window's name is 1 to 64 letters, digits, '-', '_' or '.', not \"" + name + "\"");
    std::string problem;
    if (!parseMaintenanceWindow(text, problem)) throw std::invalid_argument(problem);
    localMachine.setString(kMaintenanceKey, name, text);
}

// Gives back what Registry::deleteValue reports for the named value.
bool removeMaintenanceWindow(Registry& localMachine, const std::string& name) {
    return localMachine.deleteValue(kMaintenanceKey, name);
}

}  // namespace tolvar::settings
