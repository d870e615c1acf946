/*
 * Tests how the settings, journal and console-file paths are chosen. An explicitly set settings
 * folder wins, then the program's own folder, and otherwise the user's configuration folder, which
 * is created with mode 0700. In machine mode the given settings folder is used as it stands and is
 * never created. appPathOf always returns a folder with a trailing slash. settingsFileOf appends
 * SYSTEM201, and journalsFolderOf falls back to the program folder's Log/.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "settings/settings_folder.h"
#include "tests/support/temp_dir.h"

namespace tolvar::settings {
namespace {

TEST(SettingsFolder, ChosenInOrderOfPreference) {
    testing::TempDir dir;
    const std::string program = dir.path().string() + "/";
    // A folder that does not exist under the temporary folder stands for a program folder the user
    // cannot write to.
    const std::string unreachable = dir.path().string() + "/no such folder/";
    Places places;
    places.userConfig = dir.path() / "config" / "tolvar";

    places.settings = dir.path() / "chosen";
    EXPECT_EQ(settingsFolderOf(places, program), dir.path().string() + "/chosen/");
    places.settings.clear();
    EXPECT_EQ(settingsFolderOf(places, program), program);
    // A program folder the user cannot write to: the user's own configuration.
    EXPECT_EQ(settingsFolderOf(places, unreachable), places.userConfig.string() + "/");
    struct stat info {};
    ASSERT_EQ(::stat(places.userConfig.c_str(), &info), 0);
    // Only the permission bits are compared: owner read, write and search, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The machine's settings are where the installation put them, never made here.
    places.mode = PlacesMode::Machine;
    places.settings = dir.path() / "machine";
    EXPECT_EQ(settingsFolderOf(places, program), dir.path().string() + "/machine/");
    // The chosen machine folder is returned without being created.
    EXPECT_FALSE(std::filesystem::exists(places.settings));
}

TEST(SettingsFolder, TheProgramsFolderGivesTheSettingsFileOfTheConsoleBesideThem) {
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {"/usr/lib/tolvar", "/usr/lib/tolvar/"}, {"/usr/lib/tolvar/", "/usr/lib/tolvar/"}, {"/", "/"}, {"", "/"}};
    // An empty folder yields "/", and a trailing slash is never doubled.
    for (const auto& [folder, appPath] : cases) EXPECT_EQ(appPathOf(folder), appPath) << folder;

    Places places;
    places.mode = PlacesMode::Machine;
    places.settings = "/var/lib/tolvar";
    EXPECT_EQ(settingsFileOf(places, appPathOf("/usr/lib/tolvar")), "/var/lib/tolvar/SYSTEM201");
}

// With no journals folder set, journals go to Log/ under the program path; once one is set, it is
// used with a slash appended.
TEST(SettingsFolder, NewJournalsGoBesideTheConsoleOrToTheMachinesLogs) {
    Places places;
    EXPECT_EQ(journalsFolderOf(places, "/opt/tolvar/"), "/opt/tolvar/Log/");
    places.journals = "/var/log/tolvar";
    EXPECT_EQ(journalsFolderOf(places, "/opt/tolvar/"), "/var/log/tolvar/");
}

}  // namespace
}  // namespace tolvar::settings
