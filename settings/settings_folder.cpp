/*
 * Chooses the console's settings and journal folders from the Places given and the program folder.
 * settingsFolderOf takes the first that applies: the machine-mode settings folder, then a named
 * settings folder, then the program folder if this process may write there, else the account's
 * config folder. Results end in '/' (appPath already does), so file names are appended directly.
 */
#include "settings/settings_folder.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tolvar::settings {

namespace fs = std::filesystem;

namespace {

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// A folder made here is the user's alone; one that exists is left as it is.
std::string made(const fs::path& folder) {
    std::error_code error;
    // create_directories is true only when it made the folder, so an existing folder keeps its
    // mode; failures are ignored and the path is still returned.
    if (fs::create_directories(folder, error)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return withSlash(folder.string());
}

}  // namespace

std::string settingsFolderOf(const Places& places, const std::string& appPath) {
    if (places.mode == PlacesMode::Machine) return withSlash(places.settings.string());
    if (!places.settings.empty()) return made(places.settings);
    if (::access(appPath.c_str(), W_OK) == 0) return appPath;
    return made(places.userConfig);
}

std::string appPathOf(const fs::path& programFolder) { return withSlash(programFolder.string()); }

std::string settingsFileOf(const Places& places, const std::string& appPath) {
    return settingsFolderOf(places, appPath) + kSettingsFileName;
}

std::string journalsFolderOf(const Places& places, const std::string& appPath) {
    return places.journals.empty() ? appPath + "Log/" : withSlash(places.journals.string());
}

}  // namespace tolvar::settings
