/*
 * Builds the statuses that the page and the metrics show. Each read first re-reads the settings
 * file, but only when its write time or size differs from the last good read. It then asks
 * readEngine_ for each application's engine status by notify id. applications_, settingsSeen_ and
 * lastFailure_ last between calls. A missing file empties the list, while a file that fails to
 * parse keeps the previous list.
 */
#include "monitor/web/status_source.h"

#include "platform/numbered_error.h"
#include "settings/settings_values.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::web {

StatusSource::StatusSource(std::filesystem::path settingsFile, std::filesystem::path runtime, ReadEngine readEngine,
                           Log log)
    : settingsFile_(std::move(settingsFile)),
      runtime_(std::move(runtime)),
      readEngine_(std::move(readEngine)),
      log_(std::move(log)) {}

void StatusSource::readSettings() {
    std::error_code error;
    // file_size runs only when the write time was read; a failure of either leaves error set and
    // takes the empty-list path.
    const auto changed = std::filesystem::last_write_time(settingsFile_, error);
    const auto size = error ? 0 : std::filesystem::file_size(settingsFile_, error);
    if (error) {
        // No settings yet: nothing is watched.
        settingsSeen_.reset();
        applications_.clear();
        return;
    }
    const std::pair seen{changed, size};
    // settingsSeen_ is set only after a successful parse, so a file that fails is parsed again on
    // every read until it changes or is fixed.
    if (settingsSeen_ == seen) return;
    try {
        xml::TarnXmlDoc document;
        document.ReadDoc(settingsFile_.string(), xml::ByFile);
        applications_ = settings::ReadApplications(settings::requireChild(document.Root(), "Applications"));
        settingsSeen_ = seen;
        lastFailure_.clear();
    } catch (const NumberedError& failure) {
        // Only NumberedError is caught and other exceptions leave read(). Each distinct failure
        // text is logged once, and a good read clears lastFailure_ so a later repeat is logged
        // again.
        const std::string why = settingsFile_.string() + ": " + failure.description();
        if (why != lastFailure_) log_("cannot read the settings, keeping the applications read before: " + why);
        lastFailure_ = why;
    }
}

std::vector<AppStatus> StatusSource::read() {
    readSettings();
    std::vector<AppStatus> apps;
    apps.reserve(applications_.size());
    for (const auto& application : applications_) {
        const std::string id = application.notifyId();
        apps.push_back({id, application.name, readEngine_(id), application.journal});
    }
    return apps;
}

}  // namespace tolvar::web
