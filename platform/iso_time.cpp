/*
 * Formats time points as ISO 8601 local time with a colon in the offset, or in the journals' slash
 * form, and parses ISO text back to a time point. Both formatters use localtime_r, so their output
 * follows the process's time zone. parseIsoTime checks each fixed-width field by its position,
 * then subtracts the offset to reach UTC.
 */
#include "platform/iso_time.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace tolvar {

std::string isoTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +0900; the ISO form has +09:00.
    if (n < 5) return std::string(text, n);
    // 2026-12-13T10:00:00+0900 becomes 2026-12-13T10:00:00+09:00.
    return std::string(text, n - 2) + ':' + std::string(text + n - 2, 2);
}

std::string journalTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

namespace {

bool number(std::string_view text, std::size_t at, std::size_t digits, int& out) {
    if (at + digits > text.size()) return false;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + digits, out);
    // from_chars accepts a leading minus, so the first character must be a digit; without this
    // check, -5 would pass as a month.
    return error == std::errc() && end == first + digits && (first[0] >= '0' && first[0] <= '9');
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text) {
    // 2026-12-13T10:00:00+09:00 or 2026-12-13T10:00:00Z
    int year, month, day, hour, minute, second;
    if (!number(text, 0, 4, year) || text.substr(4, 1) != "-" || !number(text, 5, 2, month) ||
        text.substr(7, 1) != "-" || !number(text, 8, 2, day) || text.substr(10, 1) != "T" ||
        !number(text, 11, 2, hour) || text.substr(13, 1) != ":" || !number(text, 14, 2, minute) ||
        text.substr(16, 1) != ":" || !number(text, 17, 2, second))
        return std::nullopt;
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(19);
    // Any zone other than Z must be exactly ±HH:MM, so text with no zone at all fails.
    if (zone != "Z") {
        int hours, minutes;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !number(zone, 1, 2, hours) || zone[3] != ':' ||
            !number(zone, 4, 2, minutes) || hours > 23 || minutes > 59)
            return std::nullopt;
        // An offset of -05:30 gives -330 minutes, so 10:00 local becomes 15:30 UTC.
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // Second 60 is accepted for a leap second and carries into the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const sys_seconds utc = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
    // The clock counts nanoseconds: about 1678 to 2262.
    if (utc < ceil<seconds>(system_clock::time_point::min()) || utc > floor<seconds>(system_clock::time_point::max()))
        return std::nullopt;
    return time_point_cast<system_clock::duration>(utc);
}

}  // namespace tolvar
