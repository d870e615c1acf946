#pragma once
// Takes pushed heartbeats: finds the application of a token and hands the
// heartbeat to its engine. A token nobody holds gets the answer of an
// unknown path and is counted.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/web/http_answer.h"
#include "monitor/web/push_request.h"

namespace tolvar::web {

class PushDesk {
public:
    // The application of a token, found in the same time whatever the token.
    using IdOf = std::function<std::optional<std::string>(std::string_view token)>;
    // Sends the heartbeat to the engines of notifyId; how many took it.
    // Throws std::exception when it cannot be sent.
    using Send = std::function<int(const std::string& notifyId, const PushHeartbeat& heartbeat)>;
    using Log = std::function<void(const std::string& line)>;

    PushDesk(IdOf idOf, Send send, Log log);

    // Safe from several threads at once.
    HttpAnswer take(std::string_view token, const ArgumentOf& argument);
    std::uint64_t rejected() const { return rejected_.load(); }

private:
    IdOf idOf_;
    Send send_;
    Log log_;
    std::atomic<std::uint64_t> rejected_{0};
};

}  // namespace tolvar::web
