/*
 * Chooses the folder the console keeps its settings in. A non-empty TOLVAR_SETTINGS_DIR wins, then
 * the application folder when this process may write to it, else a per-user tolvar folder under
 * XDG_CONFIG_HOME or HOME/.config, with "." when HOME is unset or empty. Every path but the
 * application folder is given a trailing slash; that one is returned as passed.
 */
#include "console/core/settings_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tolvar::console {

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

}  // namespace

std::string settingsFolderOf(const std::string& appPath) {
    if (const char* dir = std::getenv("TOLVAR_SETTINGS_DIR"); dir && *dir) return withSlash(dir);
    if (::access(appPath.c_str(), W_OK) == 0) return appPath;
    const fs::path folder = configFolder();
    std::error_code error;
    // Owner-only permissions are set only when this call created the folder, so an existing folder
    // keeps its mode; errors from both calls land in error and are not raised.
    if (fs::create_directories(folder, error)) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return withSlash(folder.string());
}

}  // namespace tolvar::console
