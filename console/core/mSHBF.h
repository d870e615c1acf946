#pragma once
// The folder-browse dialog, set up by the caller before each browse. The face
// implements FolderDialog with its folder dialog.
#include <cstdint>
#include <optional>
#include <string>

namespace tolvar::console {

struct FolderChoice {
    bool chosen = false;                    // false: cancelled
    std::string displayName;                // what the dialog shows for the item
    std::optional<std::string> path;        // none when the item is no file-system folder
};

class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    // The tree starts at the desktop.
    virtual FolderChoice browse(const std::string& title, std::uintptr_t owner, std::int32_t flags) = 0;
};

class mSHBF {
public:
    static constexpr std::int32_t BIF_RETURNONLYFSDIRS = 0x0001;
    static constexpr std::int32_t BIF_BROWSEFORCOMPUTER = 0x1000;

    explicit mSHBF(FolderDialog& dialog) : dialog_(dialog) {}

    std::string BrowseTitle;
    std::uintptr_t BrowseOwner = 0;
    std::int32_t BrowseFlags = 0;  // 0 becomes BIF_RETURNONLYFSDIRS when the dialog opens

    // The chosen folder's path; empty when cancelled or when the choice is no
    // file-system folder. With BIF_BROWSEFORCOMPUTER, the display name.
    std::string BrowseForFolder();

private:
    FolderDialog& dialog_;
};

}  // namespace tolvar::console
