#pragma once
// The planned maintenance windows as the console's dialog lists and makes
// them: the machine's windows in words, and the stored text of a window from
// the dialog's fields (what `tolvar-notify window set` stores).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "settings/maintenance_windows.h"

namespace tolvar::console {

struct WindowFields {
    std::string target = "*";  // a notify id, or "*" for every application
    settings::MaintenanceWindow::Kind kind = settings::MaintenanceWindow::Kind::Once;
    std::chrono::system_clock::time_point start{}, end{};  // once
    unsigned weekdays = 0;                                 // weekly: bit 0 Sunday ... bit 6 Saturday
    int fromMinute = 0, toMinute = 0;                      // weekly: of the day
    std::string cron;                                      // cron: minute hour day month weekday
    int minutes = 60;                                      // cron: how long each start lasts
    std::string reason;
};

// The window's text; whether it is a window is for the store to say.
std::string windowText(const WindowFields& fields);

struct WindowLine {
    std::string name;
    std::string target;    // すべてのｱﾌﾟﾘｹｰｼｮﾝ, or the application's name
    std::string schedule;  // 一回 2026/12/20 01:00 - 12/20 03:00, 毎週 月,木 01:00-03:00, cron 0 2 * * 0 (120 分)
    std::string when;      // 実施中 (12/20 03:00 まで), 次回 12/20 01:00 - 12/20 03:00, 予定なし
    std::string reason;
    bool operator==(const WindowLine&) const = default;
};

// targetName: the words for a notify id (its application's name).
std::vector<WindowLine> windowLines(const std::vector<settings::MaintenanceWindow>& windows,
                                    std::chrono::system_clock::time_point now,
                                    const std::function<std::string(const std::string& notifyId)>& targetName);

}  // namespace tolvar::console
