/*
 * Turns each event into a tab-separated journal line and keeps the newest kRecentLines lines in
 * memory. When saving is on, it also appends the line through the clsLog writer to the file the
 * writer names for the current period. today() gives the writer the local date from the injected
 * wall clock. mutex_ guards the options, the writer, the recent lines and the last failure, so
 * configure, write, recent and currentFile may run on different threads.
 */
#include "monitor/core/engine_log.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "platform/iso_time.h"
#include "platform/numbered_error.h"
#include "platform/one_line.h"

namespace tolvar::monitor {

namespace {

// localtime_r fills the caller's tm, so threads never share a static result.
std::tm localTime(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

}  // namespace

EngineLog::EngineLog(std::string notifyId, std::string pid, WallClock wall)
    : notifyId_(std::move(notifyId)), pid_(std::move(pid)), wall_(std::move(wall)),
      writer_([this] { return today(); }) {}

std::chrono::year_month_day EngineLog::today() const {
    const std::tm local = localTime(wall_());
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

void EngineLog::configure(const settings::JournalOptions& journal) {
    std::lock_guard lock(mutex_);
    journal_ = journal;
}

std::string EngineLog::currentFile() const {
    std::lock_guard lock(mutex_);
    if (!journal_.saveToFile || journal_.folder.empty()) return {};
    return writer_.GetCurLogFilePath(journal_.folder, static_cast<int>(journal_.period), notifyId_);
}

void EngineLog::write(std::string_view content, bool error) {
    // Built before locking, since the clock and oneLine need no shared state.
    const std::string line =
        journalTime(wall_()) + "\t" + notifyId_ + "\t" + pid_ + "\t" + (error ? "1" : "0") + "\t" + oneLine(content);

    std::lock_guard lock(mutex_);
    recent_.push_back(line);
    if (recent_.size() > kRecentLines) recent_.pop_front();
    // Every line reaches recent_ before this filter, so the mails also see lines the file leaves
    // out.
    if (!journal_.saveToFile || journal_.folder.empty() || (journal_.content == settings::JournalContent::ErrorsOnly && !error)) return;
    try {
        const std::string path = writer_.GetCurLogFilePath(journal_.folder, static_cast<int>(journal_.period), notifyId_);
        if (path != writer_.FilePath()) {
            // A new period or folder: the next line opens the new file.
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            writer_.OpenLogFile(path);
        }
        writer_.AddLog(line);
        // After a success, the next failure is reported again even when it is the same one.
        lastFailure_.clear();
    } catch (const NumberedError& failure) {
        // Said once per distinct failure, not once per line.
        if (failure.description() != lastFailure_) {
            lastFailure_ = failure.description();
            std::cerr << "Pingra: cannot write the log " << writer_.FilePath() << ": " << failure.description()
                      << std::endl;
        }
        // With the writer's path cleared, the next line's path differs and the file is opened
        // anew.
        writer_.FilePath({});
        writer_.CloseLogFile();
    }
}

std::vector<std::string> EngineLog::recent(std::size_t count) const {
    std::lock_guard lock(mutex_);
    count = std::min(count, recent_.size());
    return {recent_.end() - static_cast<std::ptrdiff_t>(count), recent_.end()};
}

}  // namespace tolvar::monitor
