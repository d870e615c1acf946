#include "settings/settings_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tolvar::settings {

namespace fs = std::filesystem;

namespace {

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

fs::path configFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return fs::path(config) / "tolvar";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".config" / "tolvar";
}

// A folder made here is the user's alone; one that exists is left as it is.
std::string made(const fs::path& folder) {
    std::error_code error;
    if (fs::create_directories(folder, error)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return withSlash(folder.string());
}

}  // namespace

std::string settingsFolderOf(const std::string& appPath) {
    if (const char* dir = std::getenv("TOLVAR_SETTINGS_DIR"); dir && *dir) return made(dir);
    if (::access(appPath.c_str(), W_OK) == 0) return appPath;
    return made(configFolder());
}

}  // namespace tolvar::settings
