/*
 * Handles one push request. take resolves the token, builds the message with messageOf, hands it
 * to the engines through the send callback and maps the outcome to an HTTP answer. messageOf uses,
 * in this order, a failure report, the heartbeat values given in the request, or the values stored
 * for the application. When the engines are only busy, a heartbeat goes to HeartbeatRetry to be
 * sent again, and a later take of that application's heartbeat clears it. The rejected count is
 * atomic because take runs on several threads.
 */
#include "monitor/web/push_desk.h"

#include <exception>

namespace tolvar::web {

namespace {

// Every answer the desk builds itself is plain UTF-8 text.
HttpAnswer text(int status, std::string body) { return {status, "text/plain; charset=utf-8", std::move(body)}; }

// Encodes the message only to learn whether the channel can carry it; the encoded bytes are
// discarded.
bool encodable(const channel::Message& message) {
    try {
        channel::encode(message);
        return true;
    } catch (const channel::ChannelError&) {
        return false;
    }
}

}  // namespace

// What a busy engine's pusher is told: as soon as the engine takes messages again.
constexpr int kBusyRetryAfterSeconds = 1;

PushDesk::PushDesk(IdOf idOf, StoredOf storedOf, Send send, Log log)
    : idOf_(std::move(idOf)),
      storedOf_(std::move(storedOf)),
      send_(std::move(send)),
      log_(std::move(log)),
      retry_(std::make_unique<HeartbeatRetry>(send_, log_)) {}

std::optional<channel::Message> PushDesk::messageOf(const std::string& notifyId, bool failure,
                                                    const std::optional<std::string>& failureText,
                                                    const PushValues& given, bool valuesGiven, HttpAnswer& refusal) {
    // A failure report ignores any heartbeat values. Without msg it carries empty text.
    if (failure) {
        // What the job says of its failure goes into the alerts.
        channel::Message message = channel::failed(failureText.value_or(""));
        // The text is checked only when msg was given. It is checked in bytes: 1000 bytes pass and
        // 1001 are refused, as is text the channel cannot encode.
        if (failureText && (failureText->size() > kMaxFailureTextBytes || !encodable(message))) {
            refusal = text(400, "msg must be UTF-8 text of at most " + std::to_string(kMaxFailureTextBytes) + " bytes\n");
            return std::nullopt;
        }
        return message;
    }
    // Values in the request take precedence over stored ones. A malformed set is refused with the
    // parser's error text instead of falling back to the stored values.
    if (valuesGiven) {
        if (!given.heartbeat) {
            refusal = text(400, given.error);
            return std::nullopt;
        }
        return channel::alive(given.heartbeat->restart, given.heartbeat->unstableMs, given.heartbeat->rebootMs);
    }
    std::optional<PushHeartbeat> stored;
    // A store that cannot be read is a 503, a problem on this side. Having no stored values at all
    // is a 400, because the client can supply the values.
    try {
        stored = storedOf_(notifyId);
    } catch (const std::exception& error) {
        log_("cannot read the push values of " + notifyId + ": " + error.what());
        refusal = text(503, "the push values of " + notifyId + " cannot be read\n");
        return std::nullopt;
    }
    if (!stored) {
        refusal = text(400, "no push values are stored for " + notifyId +
                                ": give action, unstable and reboot, or store them with tolvar-web token " + notifyId +
                                " --unstable MIN --restart MIN --action 0|1\n");
        return std::nullopt;
    }
    return channel::alive(stored->restart, stored->unstableMs, stored->rebootMs);
}

HttpAnswer PushDesk::take(std::string_view target, const ArgumentOf& argument) {
    // All before any branch: a wrong token costs what a right one does up to the send.
    const PushTarget push = pushTargetOf(target);
    const std::optional<std::string> notifyId = idOf_(push.token);
    const PushValues values = parsePushValues(argument);
    const bool valuesGiven = pushValuesGiven(argument);
    const std::optional<std::string> failureText = argument("msg");
    // An unknown token is counted, then answered like an unknown path, so the answer does not
    // reveal whether a token exists.
    if (!notifyId) {
        ++rejected_;
        return notFound();
    }
    HttpAnswer refusal;
    const auto message = messageOf(*notifyId, push.failure, failureText, values, valuesGiven, refusal);
    if (!message) return refusal;
    // Only heartbeats are handed to the retry. A failure report meeting busy engines is answered
    // 503 and not kept.
    const bool heartbeat = message->kind == channel::MessageKind::Alive;
    Handed handed;
    try {
        handed = send_(*notifyId, *message);
    } catch (const std::exception& failure) {
        log_("cannot send a push to " + *notifyId + ": " + failure.what());
        return text(503, "the push could not be handed to the engine of " + *notifyId + "\n");
    }
    // One engine taking the message is enough for 200. For a heartbeat, this also clears any copy
    // of it still waiting in the retry.
    if (handed.engines > 0) {
        if (heartbeat) retry_->taken(*notifyId);
        return text(200, "OK\n");
    }
    // No engine took the message but some were busy. The client is told to retry after
    // kBusyRetryAfterSeconds, and a heartbeat is kept for resending.
    if (handed.busy > 0) {
        if (heartbeat) retry_->keep(*notifyId, *message);
        HttpAnswer busy = text(503, "the engine of " + *notifyId + " is busy: try again in a moment\n");
        busy.retryAfterSeconds = kBusyRetryAfterSeconds;
        return busy;
    }
    // Neither taken nor busy means no engine listens for this application.
    return text(503, "no engine listens for " + *notifyId + "\n");
}

}  // namespace tolvar::web
