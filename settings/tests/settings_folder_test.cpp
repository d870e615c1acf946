#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "settings/settings_folder.h"
#include "tests/support/temp_dir.h"

namespace tolvar::settings {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsFolder, ChosenInOrderOfPreference) {
    testing::TempDir dir;
    const std::string program = dir.path().string() + "/";
    const std::string unreachable = dir.path().string() + "/no such folder/";
    const std::string config = dir.path().string() + "/config";
    ScopedEnv xdg("XDG_CONFIG_HOME", config);
    {
        ScopedEnv chosen("TOLVAR_SETTINGS_DIR", dir.path().string() + "/chosen");
        EXPECT_EQ(settingsFolderOf(program), dir.path().string() + "/chosen/");
    }
    ScopedEnv unset("TOLVAR_SETTINGS_DIR", std::nullopt);
    EXPECT_EQ(settingsFolderOf(program), program);
    // A program folder the user cannot write to: the user's own configuration.
    EXPECT_EQ(settingsFolderOf(unreachable), config + "/tolvar/");
    struct stat info {};
    ASSERT_EQ(::stat((config + "/tolvar").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    {
        ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", dir.path().string());
        EXPECT_EQ(settingsFolderOf(unreachable), dir.path().string() + "/.config/tolvar/");
    }
}

}  // namespace
}  // namespace tolvar::settings
