#pragma once
// Where the console keeps "SYSTEM201": the places' settings folder when they
// name one (the machine's, or $TOLVAR_SETTINGS_DIR), else beside the program
// when the user may write there (a build folder, a copy in one's home), else
// the account's own settings folder (~/.config/tolvar), so that an installed
// console in a read-only system folder still has its settings.
#include <filesystem>
#include <string>

#include "platform/places.h"

namespace tolvar::settings {

// The settings file of the console and the engines.
inline constexpr const char* kSettingsFileName = "SYSTEM201";

// The appPath of the programs in programFolder: the folder ending in "/".
std::string appPathOf(const std::filesystem::path& programFolder);

// appPath is the program folder ending in "/"; the result ends in "/" too.
// A missing settings folder of the account's is created (mode 0700).
std::string settingsFolderOf(const Places& places, const std::string& appPath);

// SYSTEM201 itself, in settingsFolderOf.
std::string settingsFileOf(const Places& places, const std::string& appPath);

// Where a new application's journal folder goes, ending in "/": the places'
// journals folder (the machine's, or Log/ in the account's state folder),
// else Log/ beside the console.
std::string journalsFolderOf(const Places& places, const std::string& appPath);

}  // namespace tolvar::settings
