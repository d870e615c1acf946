#pragma once
// Carries out the write API's changes of settings: planned maintenance
// windows in the machine's registry, as `tolvar-notify window` stores them,
// and an application's check in the settings file, as the console writes
// it. tolvar-web runs as the engines' account in the administrators' group,
// which writes both; the engines pick the change up as they do the
// console's. Each change is logged here with its author.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/web/app_status.h"
#include "monitor/web/http_answer.h"
#include "monitor/web/settings_request.h"
#include "platform/registry.h"

namespace tolvar::web {

class SettingsDesk {
public:
    // Opens the machine's registry for the time of a call.
    using WithMachine = std::function<void(const std::function<void(Registry&)>& use)>;
    using Log = std::function<void(const std::string& line)>;

    SettingsDesk(WithMachine machine, std::string settingsFile, Log log);

    // Replaces a window of that name; 404 for a target that is no application.
    HttpAnswer addWindow(const std::vector<AppStatus>& apps, const WindowRequest& window, const std::string& author) const;
    HttpAnswer removeWindow(const std::string& name, const std::string& author) const;
    // body: as parseCheckBody reads it; the settings' other values stay as they are.
    HttpAnswer setCheck(std::int32_t applicationId, std::string_view body, const std::string& author) const;

private:
    WithMachine machine_;
    std::string settingsFile_;
    Log log_;
    // One write of the settings file at a time from this server.
    mutable std::mutex fileMutex_;
};

}  // namespace tolvar::web
