#include "console/core/settings_document.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "console/core/clsProCommFun.h"
#include "console/core/settings_model.h"
#include "platform/file_error.h"
#include "platform/numbered_error.h"

namespace tolvar::console {

namespace fs = std::filesystem;

namespace {

// The mode open() gives a file it creates: 0666 less the umask, read where
// asking cannot change it for the process's other threads.
fs::perms newFileMode() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return fs::perms(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    }
    return fs::perms::owner_read | fs::perms::owner_write;
}

// The new file is made as any other new file here, not with the template's
// mode: on the machine (umask 007) the administrators' group must write it.
void copyTemplate(const std::string& from, const std::string& to) {
    std::error_code error;
    if (!fs::exists(from, error)) {
        throwFileError(from, ENOENT, "Main");
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (!error) fs::permissions(to, newFileMode(), fs::perm_options::replace, error);
    if (error) throwFileError(to, error.value(), "Main");
}

// What a path that is there but is no regular file is, for the message;
// nullptr for a regular file (behind any link) or nothing at all.
const char* oddKindOf(const std::string& path) {
    std::error_code error;
    switch (fs::status(path, error).type()) {
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::character:
        case fs::file_type::block: return "a device";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::regular:
        case fs::file_type::not_found:
        case fs::file_type::none: return nullptr;
        default: return "something other than a file";
    }
}

}  // namespace

void SettingsDocument::Load(const std::string& appPath, const std::string& settingsFolder) {
    appPath_ = appPath;
    const std::string file = settingsFolder + clsProCommFun::DbFileName();
    std::error_code error;
    if (!fs::exists(file, error)) copyTemplate(appPath + kTemplateFileName, file);
    if (const char* kind = oddKindOf(file)) {
        throw NumberedError(error_number::PathFileAccessError, "Main",
                            "Path/File access error: " + file + " is " + kind + ", not a settings file");
    }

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
