/*
 * Puts the POP engine on a MailConnection: the session serves as the engine's transport, the
 * connection feeds its events to the engine, and pop runs the connection until the engine stops.
 */
#include "mail/core/pop_session.h"

namespace tolvar::mail {

PopSession::PopSession(PopEvents& events, int cancelFd, ConnectionLimits limits)
    : connection_(cancelFd, limits), engine_(*this, events) {
    connection_.setEvents(&engine_);
}

void PopSession::Connect(const std::string& host, const std::string& port, const std::string&) {
    connection_.connect(host, port);
}

void PopSession::pop(const std::string& server, const std::string& user, const std::string& pass, std::int16_t lines) {
    engine_.pop(server, user, pass, lines);
    if (engine_.running()) connection_.run([this] { return !engine_.running(); });
    // Closes also when the engine never started running.
    connection_.close();
}

}  // namespace tolvar::mail
