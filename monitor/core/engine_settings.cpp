/*
 * Reads one application from the console's settings file; a settings-library error or a missing Id
 * becomes a SettingsError prefixed with the file's path.
 */
#include "monitor/core/engine_settings.h"

#include "platform/numbered_error.h"
#include "settings/application_file.h"

namespace tolvar::monitor {

ApplicationSettings loadApplication(const std::string& settingsFile, std::int32_t id) {
    std::optional<ApplicationSettings> app;
    try {
        app = settings::ReadApplicationOfFile(settingsFile, id);
    } catch (const NumberedError& error) {
        throw SettingsError(settingsFile + ": " + error.description());
    }
    if (!app) throw SettingsError(settingsFile + ": no application with Id " + std::to_string(id));
    // Recipients with an empty address are dropped.
    std::erase_if(app->recipients, [](const Recipient& r) { return r.address.empty(); });
    return std::move(*app);
}

}  // namespace tolvar::monitor
