#pragma once
// Heartbeats that found their engine's queue full (a burst of pushes, an
// engine busy for a moment): the newest of each application is sent again,
// on a thread of its own, until its engine takes it, so that the last
// heartbeat of a burst is never lost. One that a later heartbeat overtook is
// forgotten, and so is one its engine has not taken within the give-up time
// (it would tell of a life long past) or whose engine is gone.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "channel/message.h"

namespace tolvar::web {

// What became of a message handed to the engines of an identifier.
struct Handed {
    int engines = 0;  // engines that took it
    int busy = 0;     // engines whose queue stayed full
};

class HeartbeatRetry {
public:
    // Throws std::exception when the message cannot be sent at all.
    using Send = std::function<Handed(const std::string& notifyId, const channel::Message& message)>;
    using Log = std::function<void(const std::string& line)>;

    HeartbeatRetry(Send send, Log log, std::chrono::milliseconds every = std::chrono::milliseconds(50),
                   std::chrono::milliseconds giveUpAfter = std::chrono::seconds(5));
    ~HeartbeatRetry();
    HeartbeatRetry(const HeartbeatRetry&) = delete;
    HeartbeatRetry& operator=(const HeartbeatRetry&) = delete;

    // The newest heartbeat of notifyId, not taken: sent again until it is.
    void keep(const std::string& notifyId, const channel::Message& heartbeat);
    // A heartbeat of notifyId got through: an older one kept is no longer news.
    void taken(const std::string& notifyId);
    // How many wait to be sent again.
    std::size_t waiting() const;

private:
    struct Kept {
        channel::Message heartbeat;
        std::chrono::steady_clock::time_point until;
    };
    void run();

    const Send send_;
    const Log log_;
    const std::chrono::milliseconds every_, giveUpAfter_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Kept> kept_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace tolvar::web
