#include "monitor/core/webhook.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>

#include "monitor/core/alert_mail.h"
#include "monitor/core/due_jobs.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"
#include "platform/line_ends.h"

namespace tolvar::monitor {

namespace {

// The readable message: subject, body, where it comes from, the journal lines.
std::string messageText(const WebhookAlert& alert) {
    std::string text = withLineEnds(alert.subject, "\n");
    if (!alert.body.empty()) text += "\n\n" + withLineEnds(alert.body, "\n");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    text += "\n\n監視ID: " + alert.id;
    if (!alert.application.empty()) text += "\nｱﾌﾟﾘｹｰｼｮﾝ: " + withLineEnds(alert.application, "\n");
    if (!alert.host.empty()) text += "\nﾎｽﾄ: " + alert.host;
    if (!alert.journal.empty()) {
        text += "\n\n--- ログ (最新 " + std::to_string(alert.journal.size()) + " 行) ---";
        for (const auto& line : alert.journal) text += "\n" + withLineEnds(line, "\n");
    }
    return text;
}

void member(std::string& out, const char* name, std::string_view value) {
    if (out.size() > 1) out += ',';
    out += jsonString(name);
    out += ':';
    out += jsonString(value);
}

void ensureCurlInitialised() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeadersDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The receiver's answer is not needed; it is read and dropped.
std::size_t dropBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct PostOutcome {
    long status = 0;    // the HTTP status, 0 when none came
    std::string error;  // libcurl's, empty when an answer came
    bool ok() const { return error.empty() && status >= 200 && status < 300; }
    std::string describe() const { return error.empty() ? "HTTP " + std::to_string(status) : error; }
};

// One POST through the multi handle, so that a stop can wake it at once
// wherever the transfer stands.
PostOutcome postJson(CURLM* multi, const std::string& url, const std::string& json, std::chrono::milliseconds timeout,
                     const std::atomic<bool>& stopping) {
    PostOutcome outcome;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<curl_slist, HeadersDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    // No wait for "100 Continue": receivers that never send it would cost a second each.
    if (headers) curl_slist_append(headers.get(), "Expect:");
    if (!multi || !easy || !headers) {
        outcome.error = "curl: could not be initialised";
        return outcome;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, json.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Pingra");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, dropBody);

    curl_multi_add_handle(multi, handle);
    CURLMcode status = CURLM_OK;
    for (int running = 1; running && !stopping;) {
        status = curl_multi_perform(multi, &running);
        if (status == CURLM_OK && running) status = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (status != CURLM_OK) break;
    }
    std::optional<CURLcode> code;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) code = message->data.result;
    }
    curl_multi_remove_handle(multi, handle);

    if (status != CURLM_OK) {
        outcome.error = std::string("curl: ") + curl_multi_strerror(status);
    } else if (!code) {
        outcome.error = "curl: stopped";
    } else if (*code != CURLE_OK) {
        outcome.error = std::string("curl: ") + (errorText[0] ? errorText : curl_easy_strerror(*code));
    } else {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
    }
    return outcome;
}

const char* webhookKindName(CallKind kind) {
    switch (kind) {
        case CallKind::NoResponse: return "no_response";
        case CallKind::AfterRestart: return "after_restart";
        case CallKind::Periodic: return "periodic";
    }
    return "unknown";
}

}  // namespace

WebhookAlert composeWebhookAlert(const AppSettings& app, CallKind kind, const std::string& report,
                                 const std::vector<std::string>& logLines, std::string host,
                                 std::chrono::system_clock::time_point time) {
    const CallSettings& call = app.call(kind);
    WebhookAlert alert{kind, app.name, app.notifyId, std::move(host), time, call.subject, call.body, {}};
    if (!report.empty()) {
        while (!alert.body.empty() && (alert.body.back() == '\n' || alert.body.back() == '\r')) alert.body.pop_back();
        alert.body += (alert.body.empty() ? "" : "\n\n") + report;
    }
    const std::size_t lines = std::min(logLines.size(), static_cast<std::size_t>(std::max(call.logLines, 0)));
    alert.journal.assign(logLines.end() - static_cast<std::ptrdiff_t>(lines), logLines.end());
    return alert;
}

std::string webhookJson(const WebhookAlert& alert) {
    std::string out = "{";
    member(out, "text", messageText(alert));
    member(out, "kind", webhookKindName(alert.kind));
    member(out, "application", alert.application);
    member(out, "id", alert.id);
    member(out, "host", alert.host);
    member(out, "time", isoTime(alert.time));
    member(out, "subject", alert.subject);
    member(out, "body", alert.body);
    out += ",\"journal\":[";
    for (std::size_t i = 0; i < alert.journal.size(); ++i) {
        if (i > 0) out += ',';
        out += jsonString(alert.journal[i]);
    }
    return out + "]}";
}

std::string webhookTitle(CallKind kind, const std::string& url) {
    const std::string prefix = std::string(callKindTitle(kind)) + " → ";
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return prefix + "?";
    const std::size_t start = scheme + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return prefix + url.substr(0, start) + authority + (end < url.size() ? "/…" : "");
}

WebhookQueue::WebhookQueue(Log log, RetryPolicy policy, std::chrono::milliseconds timeout)
    // libcurl is set up before the thread starts: its first call is not safe from several.
    : log_(std::move(log)), policy_(policy), multi_((ensureCurlInitialised(), curl_multi_init())), timeout_(timeout) {
    thread_ = std::thread([this] { work(); });
}

WebhookQueue::~WebhookQueue() {
    stop();
    if (multi_) curl_multi_cleanup(multi_);
}

void WebhookQueue::post(std::string url, std::string json, std::string title) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && jobs_.size() < kMaxWaiting) {
            jobs_.push_back({std::move(url), std::move(json), std::move(title), 0, std::chrono::steady_clock::now()});
            wake_.notify_one();
            return;
        }
    }
    ++failures_;
    log_("Webhook を送信できません (送信待ちが多すぎます): " + title, true);
}

std::size_t WebhookQueue::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size() + (busy_ ? 1 : 0);
}

void WebhookQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_.exchange(true)) return;
    }
    wake_.notify_all();
    if (multi_) curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    for (const Job& job : jobs_) log_("Webhook は送信されませんでした (停止): " + job.title, true);
    jobs_.clear();
}

void WebhookQueue::logUnlocked(std::unique_lock<std::mutex>& lock, const std::string& text, bool error) {
    lock.unlock();
    log_(text, error);
    lock.lock();
}

void WebhookQueue::work() {
    std::unique_lock lock(mutex_);
    while (auto due = takeDueJob(lock, wake_, jobs_, stopping_)) {
        Job job = std::move(*due);
        busy_ = true;
        lock.unlock();
        const PostOutcome outcome = postJson(multi_, job.url, job.json, timeout_, stopping_);
        ++job.attempt;
        lock.lock();
        busy_ = false;
        if (outcome.ok()) {
            logUnlocked(lock, "Webhook を送信しました: " + job.title, false);
            continue;
        }
        if (stopping_) {
            jobs_.push_back(std::move(job));
            break;
        }
        const std::string why = " (" + outcome.describe() + ")";
        if (job.attempt >= policy_.attempts) {
            ++failures_;
            logUnlocked(lock, "Webhook を送信できませんでした: " + job.title + why, true);
            continue;
        }
        const auto wait = policy_.firstWait * (1 << (job.attempt - 1));
        logUnlocked(lock,
                    "Webhook の送信に失敗しました。" + std::to_string(wait.count()) + " ms 後に再送します: " + job.title + why,
                    true);
        job.due = std::chrono::steady_clock::now() + wait;
        jobs_.push_back(std::move(job));
    }
}

}  // namespace tolvar::monitor
