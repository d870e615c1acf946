#pragma once
// Gathers what the page and the metrics show: the applications of the
// settings file and each engine's status file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor/web/app_status.h"
#include "settings/application_settings.h"

namespace tolvar::web {

class StatusSource {
public:
    using Log = std::function<void(const std::string& line)>;
    // What the engine of notifyId last said of itself (its status file in
    // the runtime folder's engine/); nullopt when no engine has run.
    using ReadEngine = std::function<std::optional<channel::EngineStatus>(const std::string& notifyId)>;

    StatusSource(std::filesystem::path settingsFile, std::filesystem::path runtime, ReadEngine readEngine, Log log);

    // Reads the settings file again only when it was replaced or changed; one
    // that cannot be read leaves the applications read before (said once).
    std::vector<AppStatus> read();

    const std::filesystem::path& settingsFile() const { return settingsFile_; }
    const std::filesystem::path& runtime() const { return runtime_; }

private:
    void readSettings();

    std::filesystem::path settingsFile_;
    std::filesystem::path runtime_;
    ReadEngine readEngine_;
    Log log_;
    std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> settingsSeen_;
    std::vector<settings::ApplicationSettings> applications_;
    std::string lastFailure_;
};

}  // namespace tolvar::web
