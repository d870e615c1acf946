/*
 * Watches two folders with one non-blocking inotify descriptor and turns what it drains into
 * reload causes: the settings folder for a replaced settings file, and the store's folder for
 * changes to the registry store. The constructor sets problem_ instead of throwing. take() reports
 * each cause at most once, settings before store, however many events arrived.
 */
#include "monitor/pingra/settings_watch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/inotify_events.h"
#include "platform/registry.h"
#include "settings/settings_folder.h"

namespace tolvar::monitor {

SettingsWatch::SettingsWatch(const std::string& settingsFolder, const std::string& storePath)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      storeName_(std::filesystem::path(storePath).filename().string()) {
    if (inotify_.get() < 0) {
        problem_ = std::string("inotify: ") + std::strerror(errno);
        return;
    }
    // Only a close after writing or a move into the folder counts, so a file still open for
    // writing raises nothing yet.
    settingsWatch_ = ::inotify_add_watch(inotify_.get(), settingsFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    const std::string storeFolder = std::filesystem::path(storePath).parent_path().string();
    // SQLite writes its write-ahead log in place: each write is a modification
    // of it. Added to the mask: on a server the store shares the settings' folder.
    storeWatch_ = ::inotify_add_watch(inotify_.get(), storeFolder.c_str(),
                                      IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MASK_ADD);
    if (settingsWatch_ < 0 || storeWatch_ < 0) problem_ = std::string("inotify: ") + std::strerror(errno);
}

std::vector<ReloadCause> SettingsWatch::take() {
    bool settings = false, store = false;
    drainInotify(inotify_.get(), [&](const inotify_event& event) {
        // Events about a watched folder itself carry no name and cannot match either file.
        if (event.len == 0) return;
        const std::string_view name(event.name);
        if (event.wd == settingsWatch_ && name == settings::kSettingsFileName) settings = true;
        if (event.wd == storeWatch_ && isStoreChange(storeName_, name, event.mask)) store = true;
    });
    std::vector<ReloadCause> causes;
    if (settings) causes.push_back(ReloadCause::SettingsReplaced);
    if (store) causes.push_back(ReloadCause::RegistryChanged);
    return causes;
}

}  // namespace tolvar::monitor
