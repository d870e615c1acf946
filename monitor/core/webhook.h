#pragma once
// Alerts posted as JSON to the application's webhooks. The body has "text",
// the whole alert as one readable message (what Slack-, Mattermost- and
// Teams-compatible incoming webhooks show), and the alert's parts as members
// of their own for receivers that read them. Each URL has a lane of its own
// in the retry queue, so a receiver that is down or silent never holds up the
// watching, the mails or the other receivers; a failed post is tried again
// after a growing wait, and every failure is journaled with the HTTP status
// or libcurl's error. Only http and https are spoken, redirects are not
// followed, and a try ends after its time-out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/alert_mail.h"
#include "monitor/core/engine_settings.h"
#include "monitor/core/watcher.h"
#include "monitor/core/queue_clock.h"
#include "monitor/core/retry_queue.h"

namespace tolvar::monitor {

struct WebhookAlert {
    NotificationKind kind = NotificationKind::NoResponse;
    std::string application;  // its name
    std::string id;           // its notify id
    std::string host;         // the machine the engine runs on
    std::chrono::system_clock::time_point time;
    std::string subject;
    std::string body;
    std::vector<std::string> journal;  // the recent journal lines, oldest first
    std::string machine{};              // MachineName (the host name when empty)
    std::optional<Alert> followUp{};    // the alert, for all but a kind of "Calls" sent as such
    std::optional<std::chrono::system_clock::time_point> since{};  // when the hang began
};

// The alert's words and as many recent lines as the log setting of the kind
// whose recipients it has asks for.
WebhookAlert composeWebhookAlert(const ApplicationSettings& app, const AlertWords& words, std::optional<Alert> alert,
                                 const std::vector<std::string>& logLines, std::string host, std::string machine,
                                 std::chrono::system_clock::time_point time);

// The alert as a JSON object. "alert" names its kind exactly: "no_response",
// "repeat", "restart_done", "recovered", "recovered_after_restart",
// "summary", "acknowledged", "silence_ended", "failure_reported" or
// "periodic". "kind" is the coarser kind receivers filter on: every alert
// of a hang that lasts (no response, repeat, silence ended, failure
// reported) is "no_response", a repeat with "repeat", which one; then
// "restart_done", "recovered" (with "down_seconds" and "restarted"),
// "acknowledged", "summary" (with "hangs", those held back) and "periodic". "since" (ISO 8601) is when the
// hang began, "acknowledged_by" who is on it, "silenced_by" and
// "silence_reason" the silence that ended. Texts that are not
// valid UTF-8 carry U+FFFD in place of the bad bytes, so the JSON always is.
// "text" is escaped as Slack asks (&amp; &lt; &gt;), so that nothing in it
// becomes a link or a mention.
std::string webhookJson(const WebhookAlert& alert);

// The readable message of "text", not escaped: subject, body, where it comes from, the journal lines.
std::string webhookMessage(const WebhookAlert& alert);
// The "alert" member: the alert's exact kind.
const char* webhookAlertName(const WebhookAlert& alert);

// Text as Slack-compatible chats take it literally.
std::string chatEscaped(std::string_view text);

// The post in the journal: the kind and the URL's scheme, host and port
// only, as a webhook's user, password, path and query often hold its secret.
std::string webhookTitle(NotificationKind kind, const std::string& url);
std::string webhookTitle(const std::string& kindTitle, const std::string& url);

// Why libcurl cannot post to url (it does not parse, or its scheme is
// neither http nor https); nullopt when it can.
std::optional<std::string> webhookUrlProblem(const std::string& url);

class WebhookQueue {
public:
    using Log = RetryQueue::Log;

    static constexpr std::chrono::milliseconds kTimeout{10000};
    // Posts waiting beyond this are refused (and logged), which bounds memory.
    static constexpr std::size_t kMaxWaiting = 200;
    // URLs with a lane at once; idle lanes make room for new URLs.
    static constexpr std::size_t kMaxLanes = 16;

    explicit WebhookQueue(Log log, RetryPolicy policy = {}, std::chrono::milliseconds timeout = kTimeout,
                          QueueClock& clock = steadyQueueClock());
    WebhookQueue(const WebhookQueue&) = delete;
    WebhookQueue& operator=(const WebhookQueue&) = delete;

    // Never waits for the network. title names the alert in the journal. A
    // URL libcurl cannot post to is refused at once, without a try.
    void post(std::string url, std::string json, std::string title);
    // Ends the posts under way at once, and the lanes; waiting posts are
    // logged as not sent.
    void stop() { queue_.stop(); }
    // Posts taken and not yet sent or given up.
    std::size_t pending() const { return queue_.pending(); }
    // Posts that failed after their retries or were refused, each once; only
    // grows, and every one is also journaled as an error.
    std::uint64_t failures() const { return queue_.failures(); }

private:
    std::chrono::milliseconds timeout_;
    RetryQueue queue_;
};

}  // namespace tolvar::monitor
