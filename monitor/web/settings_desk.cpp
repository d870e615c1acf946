/*
 * Carries out the write API's settings changes and answers each one in JSON. It stores or removes
 * maintenance windows through the registry callback, and rewrites an application's check in the
 * settings file. Failing to reach the store gives 503 and is logged; bad input gives 400 or 404.
 * Only a success is logged with its author and answered through doneJson.
 */
#include "monitor/web/settings_desk.h"

#include <exception>
#include <stdexcept>
#include <variant>

#include "monitor/web/api_desk.h"
#include "platform/json_string.h"
#include "settings/check_command.h"
#include "settings/maintenance_windows.h"
#include "settings/notify_id.h"

namespace tolvar::web {

namespace {

// what is inserted as it stands, so it must already be JSON members: for remove with name x this
// gives {"done":true,"action":"remove","name":"x","by":...}.
std::string doneJson(std::string_view action, const std::string& what, const std::string& author) {
    return "{\"done\":true,\"action\":" + jsonString(action) + "," + what + ",\"by\":" + jsonString(author) + "}\n";
}

}  // namespace

SettingsDesk::SettingsDesk(WithMachine machine, std::string settingsFile, Log log)
    : machine_(std::move(machine)), settingsFile_(std::move(settingsFile)), log_(std::move(log)) {}

HttpAnswer SettingsDesk::addWindow(const std::vector<AppStatus>& apps, const WindowRequest& window,
                                   const std::string& author) const {
    // * stands for every application and skips the lookup; any other target must equal the id of
    // one of the given statuses.
    if (window.target != "*") {
        bool known = false;
        for (const AppStatus& app : apps) known = known || app.id == window.target;
        if (!known) return jsonError(404, "no application " + window.target);
    }
    // invalid_argument derives from std::exception, so its handler must come first: a window the
    // store rejects becomes the client's 400, not a 503.
    try {
        machine_([&](Registry& machine) { settings::storeMaintenanceWindow(machine, window.name, window.text); });
    } catch (const std::invalid_argument& wrong) {
        return jsonError(400, wrong.what());
    } catch (const std::exception& error) {
        log_("cannot store the window " + window.name + ": " + error.what());
        return jsonError(503, "the registry cannot be written now");
    }
    log_("window " + window.name + " set by " + author + ": " + window.text);
    return {200, kJsonContentType,
            doneJson("window", "\"name\":" + jsonString(window.name) + ",\"text\":" + jsonString(window.text), author)};
}

HttpAnswer SettingsDesk::removeWindow(const std::string& name, const std::string& author) const {
    bool removed = false;
    try {
        machine_([&](Registry& machine) { removed = settings::removeMaintenanceWindow(machine, name); });
    } catch (const std::exception& error) {
        log_("cannot remove the window " + name + ": " + error.what());
        return jsonError(503, "the registry cannot be written now");
    }
    // A failing write throws and is answered 503; a name that is not there returns false and is
    // answered 404.
    if (!removed) return jsonError(404, "there is no window named " + name);
    log_("window " + name + " removed by " + author);
    return {200, kJsonContentType, doneJson("remove", "\"name\":" + jsonString(name), author)};
}

HttpAnswer SettingsDesk::setCheck(std::int32_t applicationId, std::string_view body, const std::string& author) const {
    // What the body is refused for: nothing is written then.
    struct Refused {
        std::string why;
    };
    // The lock spans the whole read, change and write of the file, so two requests from this
    // server never interleave.
    std::lock_guard lock(fileMutex_);
    settings::CheckStored done;
    try {
        done = settings::storeCheck(settingsFile_, applicationId, [&](const settings::ApplicationCheck& stored) {
            auto check = parseCheckBody(body, stored);
            // Refused is no std::exception, so the second handler does not catch it; it comes out
            // as a 400 carrying parseCheckBody's text.
            if (const auto* wrong = std::get_if<std::string>(&check)) throw Refused{*wrong};
            return std::get<settings::ApplicationCheck>(check);
        });
    } catch (const Refused& refused) {
        return jsonError(400, refused.why);
    } catch (const std::exception& error) {
        log_("cannot keep the check in the settings " + settingsFile_ + ": " + error.what());
        return jsonError(503, "the settings cannot be read or written now");
    }
    if (done == settings::CheckStored::NoApplication)
        return jsonError(404, "no application " + std::to_string(applicationId));
    const std::string notifyId = settings::GetNotifyId(applicationId);
    log_("check of " + notifyId + " set by " + author);
    return {200, kJsonContentType,
            doneJson("check", "\"id\":" + std::to_string(applicationId) + ",\"notify_id\":" + jsonString(notifyId), author)};
}

}  // namespace tolvar::web
