#include "console/core/settings_document.h"

#include <filesystem>
#include <system_error>

#include "console/core/clsProCommFun.h"
#include "settings/settings_folder.h"
#include "console/core/settings_model.h"
#include "platform/file_error.h"

namespace tolvar::console {

namespace fs = std::filesystem;

namespace {

void copyTemplate(const std::string& from, const std::string& to) {
    std::error_code error;
    if (!fs::exists(from, error)) {
        throwFileError(from, ENOENT, "Main");
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) throwFileError(to, error.value(), "Main");
}

}  // namespace

void SettingsDocument::Load(const std::string& appPath) {
    appPath_ = appPath;
    const std::string file = settings::settingsFolderOf(appPath) + clsProCommFun::DbFileName();
    std::error_code error;
    if (!fs::exists(file, error)) copyTemplate(appPath + kTemplateFileName, file);

    document_.ReadDoc(file, tolvar::xml::ByFile);
    const auto& root = document_.Root();
    SetupElement = requireChild(root, "Setup");
    ApplicationsElement = requireChild(root, "Applications");
    SystemDefElement = requireChild(root, "SystemDef");
    InitializeElement = requireChild(root, "Initialize");
}

void SettingsDocument::Save() { document_.SaveDoc(tolvar::xml::ByFile); }

std::string appPathOf(const std::string& programPath) {
    std::string folder = fs::path(programPath).parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace tolvar::console
