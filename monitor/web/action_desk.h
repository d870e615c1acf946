#pragma once
// Carries out the write API's actions: hands each to the application's
// engines over the notice channel, as `tolvar-notify` and the environment
// test do, with the author's name, which the engine records; the engine
// keeps its own rules (a restart waits its 60 s spacing). Starting and
// stopping monitoring go to the machine's supervisor instead, as
// `tolvar-sc start|stop` do. Every action is also logged here with its author.
#include <functional>
#include <string>
#include <vector>

#include "channel/message.h"
#include "monitor/web/action_request.h"
#include "monitor/web/app_status.h"
#include "monitor/web/heartbeat_retry.h"
#include "monitor/web/http_answer.h"

namespace tolvar::web {

// Who acted, as the journal and the incident history name them.
std::string userAuthor(const std::string& user);    // web:NAME
std::string keyAuthor(const std::string& keyName);  // api:NAME

// The message the engine is sent for an action.
channel::Message actionMessage(const ActionRequest& request, const std::string& author);

class ActionDesk {
public:
    // Sends to the engines of the notify id; throws channel::ChannelError
    // for a message the channel cannot carry, std::exception when it cannot send.
    using Send = std::function<Handed(const std::string& notifyId, const channel::Message& message)>;
    using Log = std::function<void(const std::string& line)>;
    // Starts (true) or stops the service of the notify id for author;
    // throws ServiceError as the supervisor's client does.
    using Monitor = std::function<void(const std::string& notifyId, bool start, const std::string& author)>;

    // monitor: none, and start and stop are refused.
    ActionDesk(Send send, Log log, Monitor monitor = {});

    // Safe from several threads at once when send is.
    HttpAnswer act(const std::vector<AppStatus>& apps, const ActionRequest& request, const std::string& author) const;

private:
    HttpAnswer startOrStop(const AppStatus& app, const ActionRequest& request, const std::string& author) const;
    HttpAnswer done(const AppStatus& app, const ActionRequest& request, const std::string& author) const;

    Send send_;
    Log log_;
    Monitor monitor_;
};

}  // namespace tolvar::web
