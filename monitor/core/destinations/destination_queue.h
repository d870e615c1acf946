#pragma once
// The alerts of an application to its destinations, each in its own format.
// Every destination has a lane of its own in the retry queue, as every
// webhook has, so one that is down or silent delays no other; a failed post
// is tried again after a growing wait. Secrets are read from their files in
// the lane, at each try, and never journaled.
//
// A hang stays firing in every Alertmanager until its recovery: its alert is
// sent again every resendEvery, well inside Alertmanager's resolve_timeout
// (5 minutes unless set), from a thread of its own.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/core/destinations/destination_request.h"
#include "monitor/core/http_post.h"
#include "monitor/core/queue_clock.h"
#include "monitor/core/retry_queue.h"
#include "platform/unique_fd.h"

namespace tolvar::monitor {

// The first line of a secret file; empty for no file. Throws std::runtime_error when it cannot be read.
std::string readSecret(const std::string& path);

// One destination's answer to a test alert: its title and what came back.
struct TestAnswer {
    std::string title;
    HttpAnswer answer;
};

// Sends a marked test alert to every destination at once and waits for each answer (the test command's).
std::vector<TestAnswer> sendTestAlert(const std::vector<settings::Destination>& destinations,
                                      const DestinationAlert& alert, std::chrono::milliseconds timeout);

class DestinationQueue {
public:
    using Log = RetryQueue::Log;

    static constexpr std::chrono::milliseconds kTimeout{10000};
    static constexpr std::chrono::milliseconds kResendEvery{60000};
    static constexpr std::size_t kMaxWaiting = 200;
    static constexpr std::size_t kMaxLanes = 16;
    // Hangs held open at once (one engine watches one application: room to spare).
    static constexpr std::size_t kMaxOpenProblems = 64;

    explicit DestinationQueue(Log log, RetryPolicy policy = {}, std::chrono::milliseconds timeout = kTimeout,
                              QueueClock& clock = steadyQueueClock(),
                              std::chrono::milliseconds resendEvery = kResendEvery);
    ~DestinationQueue();  // stop()
    DestinationQueue(const DestinationQueue&) = delete;
    DestinationQueue& operator=(const DestinationQueue&) = delete;

    // The status page's link in the alerts; empty: none.
    void setStatusUrl(std::string url);
    // Each open hang's key and start kept in folder (<ID>.problem), so that
    // an engine started again during a hang names the same problem: PagerDuty
    // opens no second incident and its end resolves the first.
    void keepProblemsIn(std::filesystem::path folder);
    // A hang that was under way when the engine started: its Alertmanagers
    // hold it firing again (posted now, then resent), and its later alerts
    // name its problem. Nothing else is sent: the others were told of it.
    void resume(const std::vector<settings::Destination>& destinations, const WebhookAlert& alert);
    // To every destination that takes the alert's kind; never waits for the network.
    void post(const std::vector<settings::Destination>& destinations, const WebhookAlert& alert,
              const std::string& kindTitle);
    void stop();

    std::size_t pending() const { return queue_.pending(); }
    std::uint64_t failures() const { return queue_.failures(); }
    // Alertmanager alerts held firing.
    std::size_t firing() const;

private:
    struct Firing {
        settings::Destination destination;
        DestinationAlert alert;
        bool failing = false;  // its last resend failed (journaled once)
    };
    DestinationAlert withProblem(const WebhookAlert& alert);
    // Under mutex_: the kept problem of notifyId, none when there is none or it does not read.
    std::optional<std::pair<std::string, std::chrono::system_clock::time_point>> keptProblem(const std::string& notifyId) const;
    void keepProblem(const std::string& notifyId, const std::string& key, std::chrono::system_clock::time_point began) const;
    void forgetProblem(const std::string& notifyId) const;
    void postOne(const settings::Destination& destination, const DestinationAlert& alert, const std::string& title);
    void keepFiring(const settings::Destination& destination, const DestinationAlert& alert);
    void endFiringElsewhere(const std::vector<settings::Destination>& destinations, const DestinationAlert& alert,
                            const std::string& kindTitle);
    // The alert ends a hang this Alertmanager holds firing.
    bool isFiring(const settings::Destination& destination, const DestinationAlert& alert) const;
    void resendLoop();
    HttpAnswer postNow(const Firing& entry);

    const Log log_;
    const std::chrono::milliseconds timeout_;
    const std::chrono::milliseconds resendEvery_;
    RetryQueue queue_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string statusUrl_;
    std::filesystem::path problemsFolder_;  // none: kept in memory alone
    struct Problem {
        std::string key;
        std::chrono::system_clock::time_point began;
    };
    std::map<std::string, Problem> problems_;  // by notify id
    std::map<std::string, Firing> firing_;     // by Alertmanager URL and notify id
    // The resend under way, and the end of its alert when that came meanwhile:
    // it is posted again after the resend, which could otherwise arrive last and fire the alert anew.
    std::string resending_;
    std::optional<Firing> endedWhileResending_;
    UniqueFd cancel_;                          // readable from the stop on: ends a resend under way
    std::thread resender_;
};

}  // namespace tolvar::monitor
