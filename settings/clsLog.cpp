/*
 * Names and appends to an application's log files. clsLog keeps a file path and an open
 * descriptor; OpenLogFile opens the path for appending, AddLog writes one converted line and opens
 * the stored path on first use, and CloseLogFile, also run by the destructor, releases the
 * descriptor. Errors are NumberedErrors renumbered from 50000. GetCurLogFilePath builds a dated
 * file name from the injected date source, using WeekOfYear for weekly files.
 */
#include "settings/clsLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/ansi_text.h"
#include "platform/file_error.h"
#include "platform/codepage.h"
#include "platform/numbered_error.h"

namespace tolvar::settings {

namespace {

constexpr long kErrorBase = 50000;

// Raised by code 1 inside a procedure, passed on by code 2 from its handler.
NumberedError logError(int code, const std::string& procedure, const std::string& source, const std::string& description) {
    // Code 1 gives 50001 and code 2 gives 50002. A missing path raises 50001 with source
    // "clsLog.OpenLogFile", which the handler rethrows as 50002 with source
    // "clsLog.OpenLogFile.clsLog.OpenLogFile".
    return NumberedError(kErrorBase + code, "clsLog." + procedure + source, description);
}

}  // namespace

std::chrono::year_month_day clsLog::localToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

clsLog::clsLog(DateSource today) : today_(std::move(today)) {}

clsLog::~clsLog() { CloseLogFile(); }

void clsLog::OpenLogFile(const std::string& path) {
    try {
        if (!path.empty()) filePath_ = path;
        if (filePath_.empty()) throw logError(1, "OpenLogFile", "", "invalid file path.Invalid Log File Path");
        // Any file already open is closed first, so reopening does not leave a descriptor behind.
        CloseLogFile();
        // O_APPEND puts every write at the end of the file; the 0666 mode is reduced by the
        // process umask.
        int fd = ::open(filePath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) throwFileError(filePath_, errno, "OpenTextFile");
        fd_ = fd;
        opened_ = 1;
    } catch (const NumberedError& e) {
        throw logError(2, "OpenLogFile.", e.source(), e.description());
    }
}

void clsLog::CloseLogFile() {
    // opened_ and fd_ are reset together, so a second close or the destructor after a close does
    // nothing.
    if (opened_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    opened_ = 0;
}

void clsLog::AddLog(const std::string& msg) {
    try {
        // Opens lazily only when a path is stored; with neither a file nor a path, the
        // ObjectNotSet error below is raised and rethrown as 50002.
        if (!opened_ && !filePath_.empty()) OpenLogFile();
        if (!opened_) {
            throw NumberedError(error_number::ObjectNotSet, "clsLog", "Object variable or With block variable not set");
        }
        // OnInvalid::Replace is passed so that text without a code page 932 form is still written
        // instead of failing the conversion.
        appendCp932Line(fd_, utf8ToCp932(msg, OnInvalid::Replace), filePath_, "WriteLine");
    } catch (const NumberedError& e) {
        throw logError(2, "AddLog.", e.source(), e.description());
    }
}

int clsLog::WeekOfYear(std::chrono::year_month_day date) {
    using namespace std::chrono;
    sys_days first{date.year() / January / 1};
    auto dayOfYear = (sys_days{date} - first).count();
    auto firstWeekday = static_cast<long>(weekday{first}.c_encoding());  // 0 = Sunday
    // Adding the weekday of 1 January aligns weeks to Sunday. In a year whose 1 January is a
    // Saturday (encoding 6), the 2nd gives (1 + 6) / 7 + 1 = 2, so week 2 starts on that Sunday.
    return static_cast<int>((dayOfYear + firstWeekday) / 7 + 1);
}

std::string clsLog::GetCurLogFilePath(const std::string& LogDir, std::int32_t InterVal, const std::string& addName) const {
    std::string path = LogDir;
    // A slash is added only when missing; an empty directory gives a path starting at "/".
    if (path.empty() || path.back() != '/') path += '/';
    if (!addName.empty()) path += addName + "_";
    const std::chrono::year_month_day date = today_();
    const int year = static_cast<int>(date.year());
    const unsigned month = static_cast<unsigned>(date.month());
    const unsigned day = static_cast<unsigned>(date.day());
    char part[32] = "";
    switch (InterVal) {
        case 0: std::snprintf(part, sizeof part, "%04d%02u%02u.log", year, month, day); break;
        case 1: std::snprintf(part, sizeof part, "%04d%02d.log", year, WeekOfYear(date)); break;
        case 2: std::snprintf(part, sizeof part, "%04d%02u.log", year, month); break;
        // Any other interval leaves part empty, so the name ends with the addName prefix and its
        // underscore, or with the directory's slash.
        default: break;
    }
    return path + part;
}

}  // namespace tolvar::settings
