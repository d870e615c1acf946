#pragma once
// Where the console keeps "SYSTEM201": $TOLVAR_SETTINGS_DIR when set, else
// beside the program when the user may write there (a build folder, a copy in
// one's home), else $XDG_CONFIG_HOME/tolvar (~/.config/tolvar), so that an
// installed console in a read-only system folder still has its settings.
#include <string>

namespace tolvar::settings {

// The settings file of the console and the engines.
inline constexpr const char* kSettingsFileName = "SYSTEM201";

// appPath is the program folder ending in "/"; the result ends in "/" too.
// A missing settings folder is created (mode 0700).
std::string settingsFolderOf(const std::string& appPath);

}  // namespace tolvar::settings
