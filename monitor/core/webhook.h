#pragma once
// Alerts posted as JSON to the application's webhooks. The body has "text",
// the whole alert as one readable message (what Slack-, Mattermost- and
// Teams-compatible incoming webhooks show), and the alert's parts as members
// of their own for receivers that read them. Posts go out on a thread of
// their own, as the mails do, so a receiver that is down or slow never holds
// up the watching; a failed post is tried again after a growing wait, and
// every failure is journaled with the HTTP status or libcurl's error. Only
// http and https are spoken, redirects are not followed, and a try ends
// after its time-out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/core/engine_settings.h"
#include "monitor/core/mail_queue.h"  // RetryPolicy

namespace tolvar::monitor {

struct WebhookAlert {
    CallKind kind = CallKind::NoResponse;
    std::string application;  // its name
    std::string id;           // its notify id
    std::string host;         // the machine the engine runs on
    std::chrono::system_clock::time_point time;
    std::string subject;
    std::string body;
    std::vector<std::string> journal;  // the recent journal lines, oldest first
};

// The kind's subject and body (the report appended for the periodic kind)
// and as many recent lines as the kind's log setting asks for.
WebhookAlert composeWebhookAlert(const AppSettings& app, CallKind kind, const std::string& report,
                                 const std::vector<std::string>& logLines, std::string host,
                                 std::chrono::system_clock::time_point time);

// The alert as a JSON object; "kind" is "no_response", "after_restart" or
// "periodic". Texts that are not valid UTF-8 carry U+FFFD
// in place of the bad bytes, so the JSON always is.
std::string webhookJson(const WebhookAlert& alert);

// The post in the journal: the kind and the URL's scheme and host only, as
// a webhook's path and query often hold its secret.
std::string webhookTitle(CallKind kind, const std::string& url);

class WebhookQueue {
public:
    using Log = std::function<void(const std::string& text, bool error)>;

    static constexpr std::chrono::milliseconds kTimeout{10000};
    // Posts waiting beyond this are refused (and logged), which bounds memory.
    static constexpr std::size_t kMaxWaiting = 200;

    explicit WebhookQueue(Log log, RetryPolicy policy = {}, std::chrono::milliseconds timeout = kTimeout);
    ~WebhookQueue();  // stop()
    WebhookQueue(const WebhookQueue&) = delete;
    WebhookQueue& operator=(const WebhookQueue&) = delete;

    // Never waits for the network. title names the alert in the journal.
    void post(std::string url, std::string json, std::string title);
    // Ends the post under way at once, and the thread; waiting posts are
    // logged as not sent.
    void stop();
    // Posts taken and not yet sent or given up.
    std::size_t pending() const;
    // Posts that failed after their retries or were refused, each once; only
    // grows, and every one is also journaled as an error.
    std::uint64_t failures() const { return failures_; }

private:
    struct Job {
        std::string url, json, title;
        int attempt = 0;
        std::chrono::steady_clock::time_point due;
    };
    void work();
    void logUnlocked(std::unique_lock<std::mutex>& lock, const std::string& text, bool error);

    Log log_;
    RetryPolicy policy_;
    void* multi_;  // libcurl's multi handle, which stop() wakes
    std::chrono::milliseconds timeout_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    std::atomic<std::uint64_t> failures_{0};
    std::thread thread_;
};

}  // namespace tolvar::monitor
