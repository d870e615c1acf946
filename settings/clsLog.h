#pragma once
// The log writer: names the current log file of an application and appends
// lines to a log file in the ANSI code page with CR LF line ends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvar::settings {

class clsLog {
public:
    // Today's local date; tests fix it.
    using DateSource = std::function<std::chrono::year_month_day()>;
    static std::chrono::year_month_day localToday();

    explicit clsLog(DateSource today = localToday);
    ~clsLog();
    clsLog(const clsLog&) = delete;
    clsLog& operator=(const clsLog&) = delete;

    // Opens path (or the stored file path when empty) for appending; raises
    // 50002 when there is no path or the file cannot be opened.
    void OpenLogFile(const std::string& path = {});
    void CloseLogFile();
    // Appends msg and CR LF, opening the stored file path first when needed.
    void AddLog(const std::string& msg);

    const std::string& FilePath() const { return filePath_; }
    void FilePath(const std::string& path) { filePath_ = path; }

    // LogDir/[addName_]date part; InterVal 0 daily yyyymmdd.log, 1 weekly
    // yyyyww.log (weeks begin on Sunday, week 1 holds 1 January), 2 monthly
    // yyyymm.log, any other no date part.
    std::string GetCurLogFilePath(const std::string& LogDir, std::int32_t InterVal, const std::string& addName) const;

    // The week number of a date as above.
    static int WeekOfYear(std::chrono::year_month_day date);

private:
    DateSource today_;
    std::string filePath_;
    int fd_ = -1;
    std::int16_t opened_ = 0;
};

}  // namespace tolvar::settings
