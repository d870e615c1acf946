/*
 * Collects reload causes from one non-blocking inotify instance: files closed after writing or
 * moved into the settings folder, and the changes the store watch reports. take() drains every
 * pending event and reduces them to at most one SettingsReplaced and one RegistryChanged, in that
 * order.
 */
#include "monitor/engine/settings_watch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/inotify_events.h"
#include "settings/settings_folder.h"

namespace tolvar::monitor {

SettingsWatch::SettingsWatch(const std::string& settingsFolder, const std::string& storePath)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Without an instance, neither watch is added and store_ stays empty.
    if (inotify_.get() < 0) {
        problem_ = std::string("inotify: ") + std::strerror(errno);
        return;
    }
    settingsWatch_ = ::inotify_add_watch(inotify_.get(), settingsFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    // By the store's own files: on a server the store shares its folder with
    // the settings and with the history, which every engine writes.
    store_.emplace(inotify_.get(), storePath);
    if (settingsWatch_ < 0 || !store_->ok()) problem_ = std::string("inotify: ") + std::strerror(errno);
}

std::vector<ReloadCause> SettingsWatch::take() {
    bool settings = false, store = false;
    drainInotify(inotify_.get(), [&](const inotify_event& event) {
        if (store_ && store_->changed(event)) store = true;
        // An event without a name cannot name the settings file; the store watch has already been
        // asked about it.
        if (event.len == 0) return;
        if (event.wd == settingsWatch_ && std::string_view(event.name) == settings::kSettingsFileName) settings = true;
    });
    std::vector<ReloadCause> causes;
    if (settings) causes.push_back(ReloadCause::SettingsReplaced);
    if (store) causes.push_back(ReloadCause::RegistryChanged);
    return causes;
}

}  // namespace tolvar::monitor
