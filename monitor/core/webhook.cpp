/*
 * Builds webhook alerts and turns them into what is posted: composeWebhookAlert gathers an alert's
 * words and trimmed journal lines into a WebhookAlert, and webhookJson renders it as one JSON
 * object whose "text" member is the readable message from messageText. webhookTitle and
 * webhookUrlProblem both parse URLs with libcurl's URL API, one to name a post in the journal
 * without its path or query, the other to reject URLs that cannot be posted. WebhookQueue::post
 * checks the URL first, then hands the RetryQueue a job that calls httpPost with the shared
 * timeout_ from its lane.
 */
#include "monitor/core/webhook.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>

#include "monitor/core/alert_mail.h"
#include "monitor/core/http_post.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"
#include "platform/line_ends.h"
#include "platform/one_line.h"

namespace tolvar::monitor {

namespace {

// The readable message: subject, body, where it comes from, the journal lines.
std::string messageText(const WebhookAlert& alert) {
    // Line ends are normalised to "\n", and the body gets a blank line before it only when it has
    // text.
    std::string text = withLineEnds(alert.subject, "\n");
    if (!alert.body.empty()) text += "\n\n" + withLineEnds(alert.body, "\n");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    text += "\n\n監視ID: " + alert.id;
    // oneLine keeps each labelled value on one line; the machine line falls back to the host when
    // no machine name is set and is left out only when both are empty.
    if (!alert.application.empty()) text += "\nｱﾌﾟﾘｹｰｼｮﾝ: " + oneLine(alert.application);
    if (const std::string& machine = alert.machine.empty() ? alert.host : alert.machine; !machine.empty())
        text += "\nﾏｼﾝ: " + oneLine(machine);
    if (!alert.journal.empty()) {
        // The count in the header is the number of lines actually carried, which
        // composeWebhookAlert has already trimmed.
        text += "\n\n--- ログ (最新 " + std::to_string(alert.journal.size()) + " 行) ---";
        for (const auto& line : alert.journal) text += "\n" + withLineEnds(line, "\n");
    }
    return text;
}

// Writes a comma before every member but the first: out.size() > 1 holds once anything follows the
// opening "{", so out must start as exactly "{". Both name and value are JSON-escaped.
void member(std::string& out, const char* name, std::string_view value) {
    if (out.size() > 1) out += ',';
    out += jsonString(name);
    out += ':';
    out += jsonString(value);
}

// Lets unique_ptr free the handle with curl_url_cleanup on every return path.
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The outcome is reported through code, with a null handle reported as CURLUE_OUT_OF_MEMORY, so
// callers check only code before using the handle.
std::unique_ptr<CURLU, UrlDeleter> parsedUrl(const std::string& url, CURLUcode& code) {
    ensureCurlInitialised();
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    code = parsed ? curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
    return parsed;
}

// A part of a parsed URL; empty when it has none.
std::string urlPart(CURLU* url, CURLUPart which) {
    // An absent part and a failed lookup both give "", so callers cannot tell them apart;
    // libcurl's copy is freed once it has been copied into text.
    char* part = nullptr;
    if (curl_url_get(url, which, &part, 0) != CURLUE_OK || !part) return "";
    std::string text(part);
    curl_free(part);
    return text;
}

// "unknown" is reached only by a value outside the listed enumerators.
const char* webhookKindName(NotificationKind kind) {
    switch (kind) {
        case NotificationKind::NoResponse: return "no_response";
        case NotificationKind::AfterRestart: return "after_restart";
        case NotificationKind::Periodic: return "periodic";
    }
    return "unknown";
}

// Collapses every alert of a hang still under way into "no_response" and both recoveries into
// "recovered", so receivers filtering on "kind" see one value per stage.
const char* webhookKindName(AlertKind kind) {
    switch (kind) {
        case AlertKind::NoResponse:
        case AlertKind::Repeat:  // the same alert again, numbered
        case AlertKind::SilenceEnded:
        case AlertKind::FailureReported: return "no_response";
        case AlertKind::RestartDone: return "restart_done";
        case AlertKind::Recovered:
        case AlertKind::RecoveredAfterRestart: return "recovered";
        case AlertKind::Acknowledged: return "acknowledged";
        case AlertKind::Summary: return "summary";
        case AlertKind::CertificateExpiring: return "certificate_expiring";
    }
    return "unknown";
}

// One distinct name per AlertKind, used for the "alert" member.
const char* alertName(AlertKind kind) {
    switch (kind) {
        case AlertKind::NoResponse: return "no_response";
        case AlertKind::Repeat: return "repeat";
        case AlertKind::RestartDone: return "restart_done";
        case AlertKind::Recovered: return "recovered";
        case AlertKind::RecoveredAfterRestart: return "recovered_after_restart";
        case AlertKind::Summary: return "summary";
        case AlertKind::Acknowledged: return "acknowledged";
        case AlertKind::SilenceEnded: return "silence_ended";
        case AlertKind::FailureReported: return "failure_reported";
        case AlertKind::CertificateExpiring: return "certificate_expiring";
    }
    return "unknown";
}

// Writes the value unquoted, so it must already be a JSON literal such as digits, true or false;
// the comma is unconditional, so it may only follow another member.
void numberMember(std::string& out, const char* name, std::string_view number) {
    out += ',';
    out += jsonString(name);
    out += ':';
    out += number;
}

}  // namespace

WebhookAlert composeWebhookAlert(const ApplicationSettings& app, const AlertWords& words, std::optional<Alert> alert,
                                 const std::vector<std::string>& logLines, std::string host, std::string machine,
                                 std::chrono::system_clock::time_point time) {
    // logKind is the kind whose recipients the alert has, NoResponse when its kind has none, and
    // Periodic when there is no alert at all.
    const NotificationKind logKind =
        alert ? settings::recipientsOf(alert->kind).value_or(NotificationKind::NoResponse) : NotificationKind::Periodic;
    // The post's kind is the alert's stored call kind when there is one, and otherwise logKind.
    WebhookAlert post{alert ? settings::storedCallOf(alert->kind).value_or(logKind) : logKind,
                      app.name,
                      app.notifyId(),
                      std::move(host),
                      time,
                      words.subject,
                      words.body,
                      {},
                      std::move(machine),
                      std::move(alert),
                      words.since};
    const std::size_t lines = std::min(logLines.size(), static_cast<std::size_t>(app.notification(logKind).appendedLogLines()));
    post.journal.assign(logLines.end() - static_cast<std::ptrdiff_t>(lines), logLines.end());
    return post;
}

std::string webhookMessage(const WebhookAlert& alert) { return messageText(alert); }

const char* webhookAlertName(const WebhookAlert& alert) {
    // With an alert the exact AlertKind name is used; without one the coarse NotificationKind name
    // is used, such as "periodic".
    return alert.followUp ? alertName(alert.followUp->kind) : webhookKindName(alert.kind);
}

// Only &, < and > are replaced; every other byte is copied as is, so multi-byte UTF-8 passes
// through unchanged. The reservation is only a lower bound.
std::string chatEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string webhookJson(const WebhookAlert& alert) {
    std::string out = "{";
    // "text" is chat-escaped and then JSON-escaped by member; every other string member is only
    // JSON-escaped.
    member(out, "text", chatEscaped(messageText(alert)));
    member(out, "kind", alert.followUp ? webhookKindName(alert.followUp->kind) : webhookKindName(alert.kind));
    member(out, "alert", webhookAlertName(alert));
    member(out, "application", alert.application);
    member(out, "id", alert.id);
    member(out, "machine", alert.machine.empty() ? alert.host : alert.machine);
    member(out, "host", alert.host);
    // The switch names every AlertKind and adds numeric members only for recoveries, repeats and
    // summaries.
    if (const auto& followUp = alert.followUp) {
        switch (followUp->kind) {
            case AlertKind::Recovered:
            case AlertKind::RecoveredAfterRestart:
                // Milliseconds are truncated to whole seconds, so 90500 ms gives 90; an alert
                // without a duration gives 0.
                numberMember(out, "down_seconds", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(followUp->lasted.value_or(std::chrono::milliseconds{})).count()));
                numberMember(out, "restarted", followUp->kind == AlertKind::RecoveredAfterRestart ? "true" : "false");
                break;
            case AlertKind::Repeat: numberMember(out, "repeat", std::to_string(followUp->count)); break;
            case AlertKind::Summary: numberMember(out, "hangs", std::to_string(followUp->count)); break;
            case AlertKind::NoResponse:
            case AlertKind::RestartDone:
            case AlertKind::Acknowledged:
            case AlertKind::SilenceEnded:
            case AlertKind::FailureReported:
            case AlertKind::CertificateExpiring: break;
        }
        // For an ended silence, by and reason describe the silence; any other kind with a
        // non-empty by reports it as the acknowledger.
        if (followUp->kind == AlertKind::SilenceEnded) {
            member(out, "silenced_by", followUp->by);
            member(out, "silence_reason", followUp->reason);
        } else if (!followUp->by.empty()) {
            member(out, "acknowledged_by", followUp->by);
        }
    }
    if (alert.since) member(out, "since", isoTime(*alert.since));
    member(out, "time", isoTime(alert.time));
    member(out, "subject", alert.subject);
    member(out, "body", alert.body);
    // The journal is written by hand because member only writes single string values; the closing
    // "]}" ends both the array and the object.
    out += ",\"journal\":[";
    for (std::size_t i = 0; i < alert.journal.size(); ++i) {
        if (i > 0) out += ',';
        out += jsonString(alert.journal[i]);
    }
    return out + "]}";
}

std::string webhookTitle(NotificationKind kind, const std::string& url) { return webhookTitle(callKindTitle(kind), url); }

// Only the scheme, host and port are shown; a path other than "/", a query or a fragment shows as
// "/…", and the user and password are never requested.
std::string webhookTitle(const std::string& kindTitle, const std::string& url) {
    const std::string prefix = kindTitle + " → ";
    CURLUcode code;
    const auto parsed = parsedUrl(url, code);
    // Where a URL that does not parse holds its secret cannot be told: none of it is shown.
    if (code != CURLUE_OK) return prefix + "?";
    // A parsed URL with no port part gives "" here, so no colon is added.
    std::string title = urlPart(parsed.get(), CURLUPART_SCHEME) + "://" + urlPart(parsed.get(), CURLUPART_HOST);
    if (const std::string port = urlPart(parsed.get(), CURLUPART_PORT); !port.empty()) title += ":" + port;
    const std::string path = urlPart(parsed.get(), CURLUPART_PATH);
    const bool more = (!path.empty() && path != "/") || !urlPart(parsed.get(), CURLUPART_QUERY).empty() ||
                      !urlPart(parsed.get(), CURLUPART_FRAGMENT).empty();
    return prefix + title + (more ? "/…" : "");
}

std::optional<std::string> webhookUrlProblem(const std::string& url) {
    CURLUcode code;
    const auto parsed = parsedUrl(url, code);
    // libcurl's own message for the parse error is returned, prefixed so the journal shows where
    // it came from.
    if (code != CURLUE_OK) return std::string("curl: ") + curl_url_strerror(code);
    const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
    // The scheme must match one of the two names exactly; anything else is refused with its own
    // message.
    if (scheme != "http" && scheme != "https") return "http でも https でもありません";
    return std::nullopt;
}

WebhookQueue::WebhookQueue(Log log, RetryPolicy policy, std::chrono::milliseconds timeout, QueueClock& clock)
    // libcurl is set up before a lane starts: its first call is not safe from several threads.
    : timeout_((ensureCurlInitialised(), timeout)),
      queue_({"Webhook ", "", "webhook"}, std::move(log), policy, clock, {kMaxWaiting, kMaxLanes}) {}

void WebhookQueue::post(std::string url, std::string json, std::string title) {
    // A URL that fails the check is handed to queue_.refuse at once and never gets a job or a try.
    if (const auto problem = webhookUrlProblem(url)) {
        queue_.refuse(title, "URL を解釈できません: " + *problem);
        return;
    }
    RetryJob job{url, std::move(title), {}};
    // The job owns its own url and json, and reads timeout_ through this each time the queue runs
    // it.
    job.send = [this, url = std::move(url), json = std::move(json)](int cancelFd) {
        const HttpAnswer outcome = httpPost(url, {"Content-Type: application/json; charset=utf-8"}, json, timeout_, cancelFd);
        // A successful answer ends the job; otherwise the answer's description goes to the queue,
        // which retries or gives up under its policy.
        if (outcome.ok()) return TryOutcome{TryOutcome::Result::Sent};
        return TryOutcome{TryOutcome::Result::Failed, outcome.describe()};
    };
    queue_.post(std::move(job));
}

}  // namespace tolvar::monitor
