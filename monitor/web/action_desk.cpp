#include "monitor/web/action_desk.h"

#include "monitor/core/watcher.h"
#include "monitor/web/api_desk.h"
#include "platform/json_string.h"
#include "settings/notify_id.h"

namespace tolvar::web {

std::string userAuthor(const std::string& user) { return "web:" + user; }
std::string keyAuthor(const std::string& keyName) { return "api:" + keyName; }

channel::Message actionMessage(const ActionRequest& request, const std::string& author) {
    switch (request.kind) {
        case ActionKind::Silence: return channel::silence(request.minutes, author, request.text);
        case ActionKind::EndSilence: return channel::silence(0, author, {});
        // The engine keeps who acknowledged: the comment goes with the name,
        // into its journal and the incident history.
        case ActionKind::Acknowledge:
            return channel::acknowledge(request.text.empty() ? author : author + ": " + request.text);
        case ActionKind::Restart: return channel::testAction(static_cast<std::int32_t>(monitor::TestAction::Restart));
    }
    return {};
}

ActionDesk::ActionDesk(Send send, Log log) : send_(std::move(send)), log_(std::move(log)) {}

HttpAnswer ActionDesk::act(const std::vector<AppStatus>& apps, const ActionRequest& request,
                           const std::string& author) const {
    const AppStatus* app = nullptr;
    for (const AppStatus& each : apps)
        if (settings::applicationIdOf(each.id) == request.applicationId) app = &each;
    if (!app) return jsonError(404, "no application " + std::to_string(request.applicationId));
    const channel::Message message = actionMessage(request, author);
    Handed handed;
    try {
        channel::encode(message);  // says what it cannot carry before anything is sent
        handed = send_(app->id, message);
    } catch (const channel::ChannelError& error) {
        return jsonError(400, error.what());
    } catch (const std::exception& error) {
        log_("cannot send " + std::string(actionKey(request.kind)) + " to " + app->id + ": " + error.what());
        return jsonError(503, "the engine cannot be reached now");
    }
    if (handed.engines == 0) {
        if (handed.busy > 0) {
            HttpAnswer busy = jsonError(503, "the engine of " + app->id + " is busy: try again");
            busy.retryAfterSeconds = 1;
            return busy;
        }
        return jsonError(409, "no engine watches " + app->id + " now");
    }
    log_(std::string(actionKey(request.kind)) + " of " + app->id + " by " + author +
         (request.kind == ActionKind::Silence ? " for " + std::to_string(request.minutes) + " min" : std::string()));
    return {200, kJsonContentType,
            "{\"done\":true,\"action\":" + jsonString(actionKey(request.kind)) +
                ",\"id\":" + std::to_string(request.applicationId) + ",\"notify_id\":" + jsonString(app->id) +
                ",\"by\":" + jsonString(author) + "}\n"};
}

}  // namespace tolvar::web
