#pragma once
// The engine's journal: one line per event in the log format the viewer
// reads (local date and time, notification identifier, session, error flag,
// content; the engine's pid fills the session field), written through the
// system's log writer into the file of the current period, and the most
// recent lines kept for the mails. Safe to use from several threads.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "settings/application_settings.h"
#include "settings/clsLog.h"

namespace tolvar::monitor {

class EngineLog {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // Lines kept for the mails; a mail asks for at most this many.
    static constexpr std::size_t kRecentLines = 1000;

    EngineLog(std::string notifyId, std::string pid, WallClock wall = std::chrono::system_clock::now);

    void configure(const settings::JournalOptions& journal);
    // One line; CR and LF in content become spaces. Failures to write go to
    // standard error (the service's own log) and never stop the engine.
    void write(std::string_view content, bool error);
    // The last count lines, oldest first.
    std::vector<std::string> recent(std::size_t count) const;
    // The file lines go to now; empty while files are off.
    std::string currentFile() const;


private:
    std::chrono::year_month_day today() const;

    const std::string notifyId_;
    const std::string pid_;
    WallClock wall_;
    mutable std::mutex mutex_;
    settings::JournalOptions journal_;
    settings::clsLog writer_;
    std::deque<std::string> recent_;
    std::string lastFailure_;
};

}  // namespace tolvar::monitor
