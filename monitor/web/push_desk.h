#pragma once
// Takes pushed heartbeats and failure reports: finds the application of a
// token and hands the message to its engine. A token nobody holds gets the
// answer of an unknown path and is counted. An engine whose queue is full is
// busy, not absent: the client is told to try again, and the newest
// heartbeat is sent again until the engine takes it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel/message.h"
#include "monitor/web/heartbeat_retry.h"
#include "monitor/web/http_answer.h"
#include "monitor/web/push_request.h"

namespace tolvar::web {

// The longest text a failure report may carry (its msg argument).
inline constexpr std::size_t kMaxFailureTextBytes = 1000;

class PushDesk {
public:
    // The application of a token, found in the same time whatever the token.
    using IdOf = std::function<std::optional<std::string>(std::string_view token)>;
    // The push values stored for the application; nullopt when none are.
    // Throws std::exception when they cannot be read.
    using StoredOf = std::function<std::optional<PushHeartbeat>(const std::string& notifyId)>;
    // Sends the message to the engines of notifyId: how many took it, and
    // how many were too busy to. Throws std::exception when it cannot be sent.
    using Send = HeartbeatRetry::Send;
    using Log = std::function<void(const std::string& line)>;

    PushDesk(IdOf idOf, StoredOf storedOf, Send send, Log log);
    // Heartbeats waiting for a busy engine.
    std::size_t heartbeatsWaiting() const { return retry_->waiting(); }

    // target: what follows /push/ (pushTokenOfPath). Safe from several threads at once.
    HttpAnswer take(std::string_view target, const ArgumentOf& argument);
    std::uint64_t rejected() const { return rejected_.load(); }

private:
    // The message the request asks for, or the answer that refuses it.
    std::optional<channel::Message> messageOf(const std::string& notifyId, bool failure,
                                              const std::optional<std::string>& failureText, const PushValues& given,
                                              bool valuesGiven, HttpAnswer& refusal);

    IdOf idOf_;
    StoredOf storedOf_;
    Send send_;
    Log log_;
    std::atomic<std::uint64_t> rejected_{0};
    std::unique_ptr<HeartbeatRetry> retry_;
};

}  // namespace tolvar::web
