#include "monitor/web/push_desk.h"

#include <exception>

namespace tolvar::web {

PushDesk::PushDesk(IdOf idOf, Send send, Log log)
    : idOf_(std::move(idOf)), send_(std::move(send)), log_(std::move(log)) {}

HttpAnswer PushDesk::take(std::string_view token, const ArgumentOf& argument) {
    // Both before any branch: a wrong token costs what a right one does up to the send.
    const std::optional<std::string> notifyId = idOf_(token);
    const PushValues values = parsePushValues(argument);
    if (!notifyId) {
        ++rejected_;
        return notFound();
    }
    if (!values.heartbeat) return {400, "text/plain; charset=utf-8", values.error};
    try {
        if (send_(*notifyId, *values.heartbeat) == 0)
            return {503, "text/plain; charset=utf-8", "no engine listens for " + *notifyId + "\n"};
    } catch (const std::exception& failure) {
        log_("cannot send a pushed heartbeat to " + *notifyId + ": " + failure.what());
        return {503, "text/plain; charset=utf-8", "the heartbeat could not be handed to the engine of " + *notifyId + "\n"};
    }
    return {200, "text/plain; charset=utf-8", "OK\n"};
}

}  // namespace tolvar::web
