/*
 * Turns a web action on one application into either a message for its engines or a start or stop
 * request to the supervisor, and answers it over HTTP. act finds the application by its numeric id
 * among the statuses it is given. Start and Stop go to startOrStop; the other kinds are built by
 * actionMessage and handed out through send_. Both paths end in done, which logs the author and
 * writes the JSON confirmation. Each failure becomes a JSON error whose status tells the client
 * why the action was not carried out.
 */
#include "monitor/web/action_desk.h"

#include "monitor/core/watcher.h"
#include "monitor/web/api_desk.h"
#include "platform/json_string.h"
#include "services/service_control.h"
#include "settings/notify_id.h"

namespace tolvar::web {

// The prefix tells a web user from an API key in the author name that the engine records.
std::string userAuthor(const std::string& user) { return "web:" + user; }
std::string keyAuthor(const std::string& keyName) { return "api:" + keyName; }

channel::Message actionMessage(const ActionRequest& request, const std::string& author) {
    switch (request.kind) {
        case ActionKind::Silence: return channel::silence(request.minutes, author, request.text);
        // Ending a silence is sent as a silence of 0 minutes with no text.
        case ActionKind::EndSilence: return channel::silence(0, author, {});
        // The engine keeps who acknowledged: the comment goes with the name,
        // into its journal and the incident history.
        case ActionKind::Acknowledge:
            // With author "web:admin" and text "disk full" the engine receives "web:admin: disk
            // full"; with no text, only the author.
            return channel::acknowledge(request.text.empty() ? author : author + ": " + request.text);
        case ActionKind::Restart:
            return channel::testAction(static_cast<std::int32_t>(monitor::TestAction::Restart), author);
        case ActionKind::Note: return channel::note(author, request.text);
        case ActionKind::Start:
        case ActionKind::Stop: break;  // not the engine's: the supervisor's
    }
    // Start and Stop get an empty Message here; act hands them to startOrStop before it ever calls
    // this function.
    return {};
}

ActionDesk::ActionDesk(Send send, Log log, Monitor monitor)
    : send_(std::move(send)), log_(std::move(log)), monitor_(std::move(monitor)) {}

HttpAnswer ActionDesk::done(const AppStatus& app, const ActionRequest& request, const std::string& author) const {
    // A silence adds its length, e.g. "silence of APP by web:admin for 30 min"; other kinds log
    // only the action, the notify id and the author.
    log_(std::string(actionKey(request.kind)) + " of " + app.id + " by " + author +
         (request.kind == ActionKind::Silence ? " for " + std::to_string(request.minutes) + " min" : std::string()));
    return {200, kJsonContentType,
            "{\"done\":true,\"action\":" + jsonString(actionKey(request.kind)) +
                ",\"id\":" + std::to_string(request.applicationId) + ",\"notify_id\":" + jsonString(app.id) +
                ",\"by\":" + jsonString(author) + "}\n"};
}

HttpAnswer ActionDesk::startOrStop(const AppStatus& app, const ActionRequest& request, const std::string& author) const {
    // A desk built without a Monitor refuses start and stop with 404.
    if (!monitor_) return jsonError(404, "this server cannot start or stop monitoring");
    const bool start = request.kind == ActionKind::Start;
    try {
        monitor_(app.id, start, author);
    } catch (const services::ServiceError& error) {
        // Conflicts with the service's state are the client's to see (409). When the supervisor
        // cannot be reached or refuses access, the error is logged and the answer is 503. Any
        // other ServiceError becomes a 500 that carries its message.
        switch (error.code()) {
            case services::ServiceError::DoesNotExist:
                return jsonError(409, app.id + " has no service yet: start its monitoring once from the console");
            case services::ServiceError::AlreadyRunning: return jsonError(409, app.id + " is monitored already");
            case services::ServiceError::NotActive: return jsonError(409, app.id + " is not monitored");
            case services::ServiceError::SupervisorUnavailable:
            case services::ServiceError::AccessDenied:
                log_("cannot " + std::string(actionKey(request.kind)) + " " + app.id + ": " + error.what());
                return jsonError(503, "the supervisor cannot be asked now");
            default: return jsonError(500, std::string(start ? "cannot start " : "cannot stop ") + app.id + ": " + error.what());
        }
    } catch (const std::exception& error) {
        // Any other exception from the monitor call is treated as a supervisor that cannot be
        // reached.
        log_("cannot " + std::string(actionKey(request.kind)) + " " + app.id + ": " + error.what());
        return jsonError(503, "the supervisor cannot be asked now");
    }
    return done(app, request, author);
}

HttpAnswer ActionDesk::act(const std::vector<AppStatus>& apps, const ActionRequest& request,
                           const std::string& author) const {
    const AppStatus* app = nullptr;
    for (const AppStatus& each : apps)
        if (settings::applicationIdOf(each.id) == request.applicationId) app = &each;
    if (!app) return jsonError(404, "no application " + std::to_string(request.applicationId));
    if (request.kind == ActionKind::Start || request.kind == ActionKind::Stop) return startOrStop(*app, request, author);
    const channel::Message message = actionMessage(request, author);
    Handed handed;
    try {
        // The encoded bytes are discarded: only the throw matters, so a message the channel cannot
        // carry is answered with 400 and never sent.
        channel::encode(message);  // says what it cannot carry before anything is sent
        handed = send_(app->id, message);
    } catch (const channel::ChannelError& error) {
        return jsonError(400, error.what());
    } catch (const std::exception& error) {
        log_("cannot send " + std::string(actionKey(request.kind)) + " to " + app->id + ": " + error.what());
        return jsonError(503, "the engine cannot be reached now");
    }
    // No engine took the message. If some were busy, the answer is 503 with a one-second
    // Retry-After; if none watch the application, it is 409.
    if (handed.engines == 0) {
        if (handed.busy > 0) {
            HttpAnswer busy = jsonError(503, "the engine of " + app->id + " is busy: try again");
            busy.retryAfterSeconds = 1;
            return busy;
        }
        return jsonError(409, "no engine watches " + app->id + " now");
    }
    return done(*app, request, author);
}

}  // namespace tolvar::web
