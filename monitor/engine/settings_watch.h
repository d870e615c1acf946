#pragma once
// What the engine reads, followed by the engine itself when no supervisor
// tells it of changes (an engine started by the console of a developer's
// account, or by hand): one inotify instance on the settings folder
// (SYSTEM201 replaced) and on the machine store's files (HKLM.db written),
// never on the modifications of the other files there. Under the
// machine's supervisor the engine holds none: the supervisor follows the
// files once for all its engines.
#include <optional>
#include <string>
#include <vector>

#include "platform/reload_cause.h"
#include "platform/store_watch.h"
#include "platform/unique_fd.h"

namespace tolvar::monitor {

class SettingsWatch {
public:
    // settingsFolder ends in "/"; storePath is HKLM's database. problem()
    // says why nothing is followed, when it is not.
    SettingsWatch(const std::string& settingsFolder, const std::string& storePath);

    int fd() const { return inotify_.get(); }
    const std::string& problem() const { return problem_; }
    // What changed since the last call, each cause once.
    std::vector<ReloadCause> take();

private:
    UniqueFd inotify_;
    int settingsWatch_ = -1;
    std::optional<StoreWatch> store_;
    std::string problem_;
};

}  // namespace tolvar::monitor
