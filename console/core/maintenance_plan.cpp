/*
 * Turns maintenance windows into text in two ways. windowText builds the stored line from the
 * dialog's fields, with English keywords and ISO times. windowLines builds the dialog's rows, with
 * Japanese words and local times. Both use the helpers below for clock times and weekday lists.
 * For each window, windowLines asks settings::windowAt first, so a window in force shows when it
 * ends; only if none is in force does it ask settings::nextWindow for the next span.
 */
#include "console/core/maintenance_plan.h"

#include <cstdio>
#include <ctime>

#include "platform/iso_time.h"
#include "platform/one_line.h"

namespace tolvar::console {

namespace {

using settings::MaintenanceWindow;
using Clock = std::chrono::system_clock;

constexpr const char* kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr const char* kDayWords[] = {"日", "月", "火", "水", "木", "金", "土"};

// Hours wrap through % 24: 1500 minutes gives 25 hours, which prints as "01:00", and 1440 gives
// "00:00".
std::string clockText(int minuteOfDay) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minuteOfDay / 60 % 24, minuteOfDay % 60);
    return text;
}

// Converts to local time through localtime_r and keeps minute precision, for example "2026/12/20
// 01:00".
std::string shortTime(Clock::time_point time) {
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    char text[32] = "";
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &parts);
    return text;
}

std::string spanText(const settings::WindowSpan& span) { return shortTime(span.start) + " - " + shortTime(span.end); }

// Walks bits 0 to 6 and joins the names of the set bits, putting the separator only between names.
// Bits above 6 are ignored. weekdays 18 (bits 1 and 4) gives "mon,thu".
std::string days(unsigned weekdays, const char* const (&names)[7], const char* separator) {
    std::string text;
    for (int day = 0; day < 7; ++day)
        if (weekdays >> day & 1) text += (text.empty() ? "" : separator) + std::string(names[day]);
    return text;
}

// The words of a cron window as its text has them: the five fields and the minutes.
std::string cronWords(const MaintenanceWindow& window) {
    // Drops the " # reason" tail first, then everything up to and including " cron " (6
    // characters). A text without " cron " is returned whole.
    std::string text = window.text.substr(0, window.text.find(" # "));
    const auto at = text.find(" cron ");
    return at == std::string::npos ? text : text.substr(at + 6);
}

std::string scheduleText(const MaintenanceWindow& window) {
    switch (window.kind) {
        case MaintenanceWindow::Kind::Once: return "一回 " + spanText(window.once);
        case MaintenanceWindow::Kind::Weekly:
            return "毎週 " + days(window.weekdays, kDayWords, ",") + " " + clockText(window.fromMinute) + "-" +
                   clockText(window.toMinute);
        case MaintenanceWindow::Kind::Cron: {
            std::string words = cronWords(window);
            // The last word is the stored minutes, so it is cut off and window.minutes is shown
            // instead: "0 2 * * 0 120" gives "cron 0 2 * * 0 (120 分)".
            const auto last = words.rfind(' ');
            return "cron " + words.substr(0, last) + " (" + std::to_string(window.minutes) + " 分)";
        }
    }
    // Reached only by a kind outside the enum's three values.
    return {};
}

}  // namespace

std::string windowText(const WindowFields& fields) {
    std::string text = fields.target + " ";
    switch (fields.kind) {
        case MaintenanceWindow::Kind::Once: text += "once " + isoTime(fields.start) + " " + isoTime(fields.end); break;
        case MaintenanceWindow::Kind::Weekly:
            text += "weekly " + days(fields.weekdays, kDayNames, ",") + " " + clockText(fields.fromMinute) + "-" +
                    clockText(fields.toMinute);
            break;
        case MaintenanceWindow::Kind::Cron: {
            // The fields as one space apart, whatever was typed between them.
            std::string cron;
            // After oneLine, a space is kept only when the text so far is non-empty and does not
            // end in a space, which drops leading and repeated spaces. The loop below then trims
            // the trailing one, so "  0  2 * * 0 " becomes "0 2 * * 0".
            for (const char c : oneLine(fields.cron))
                if (c != ' ' || (!cron.empty() && cron.back() != ' ')) cron += c;
            while (!cron.empty() && cron.back() == ' ') cron.pop_back();
            text += "cron " + cron + " " + std::to_string(fields.minutes);
            break;
        }
    }
    const std::string reason = oneLine(fields.reason);
    // The reason goes after " # " only when it has a character that is not a space; cronWords
    // splits on this same marker when reading the text back.
    if (reason.find_first_not_of(' ') != std::string::npos) text += " # " + reason;
    return text;
}

std::vector<WindowLine> windowLines(const std::vector<MaintenanceWindow>& windows, Clock::time_point now,
                                    const std::function<std::string(const std::string&)>& targetName) {
    std::vector<WindowLine> lines;
    for (const MaintenanceWindow& window : windows) {
        // Every row starts as 予定なし. The when text is replaced only when the window is in force at
        // now or has a next span.
        WindowLine line{window.name, window.target == "*" ? "すべてのｱﾌﾟﾘｹｰｼｮﾝ" : targetName(window.target),
                        scheduleText(window), "予定なし", window.reason};
        if (const auto span = settings::windowAt(window, now))
            line.when = "実施中 (" + shortTime(span->end) + " まで)";
        else if (const auto next = settings::nextWindow(window, now))
            line.when = "次回 " + spanText(*next);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace tolvar::console
