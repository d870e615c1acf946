/*
 * Runs the folder dialog with the caller's title, owner and flags, and trims the answer at its
 * first NUL.
 */
#include "console/core/mSHBF.h"

namespace tolvar::console {

namespace {

std::string upToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::string mSHBF::BrowseForFolder() {
    // The default is written back into BrowseFlags, so it stays set for later browses.
    if (BrowseFlags == 0) BrowseFlags = BIF_RETURNONLYFSDIRS;
    FolderChoice choice = dialog_.browse(BrowseTitle, BrowseOwner, BrowseFlags);
    // With this flag the display name is returned even when the dialog was cancelled.
    if (BrowseFlags & BIF_BROWSEFORCOMPUTER) return upToZero(choice.displayName);
    if (!choice.chosen || !choice.path) return {};
    return upToZero(*choice.path);
}

}  // namespace tolvar::console
