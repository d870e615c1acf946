/*
 * Sends one POST and reports its HTTP status, a libcurl error text, and the first bytes of the
 * reply. httpPost builds an easy handle with its headers and options, then drives it through a
 * multi handle of its own. Between steps it polls cancelFd, so a write there stops the transfer
 * even in the middle of a connect or a read. The transfer's result is read back from the multi
 * handle's messages and mapped to either an error or a status. keepBody stores the reply into the
 * answer as it arrives.
 */
#include "monitor/core/http_post.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace tolvar::monitor {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeadersDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Returns the full size * count even when nothing more is kept, because a smaller return would
// make libcurl fail the transfer. For example, with 500 bytes kept and a 100-byte chunk, room is
// 12, so 12 bytes are appended and 100 is returned.
std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<std::string*>(user);
    const std::size_t room = HttpAnswer::kKeptBody - std::min(body.size(), HttpAnswer::kKeptBody);
    body.append(data, std::min(room, size * count));
    return size * count;
}

}  // namespace

void ensureCurlInitialised() {
    // A function-local static, so curl_global_init runs once however often this is called.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

// Through a multi handle of its own, so that a write to cancelFd ends it at once wherever the transfer stands.
HttpAnswer httpPost(const std::string& url, const std::vector<std::string>& headerLines, const std::string& body,
                    std::chrono::milliseconds timeout, int cancelFd) {
    ensureCurlInitialised();
    HttpAnswer answer;
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    // No wait for "100 Continue": receivers that never send it would cost a second each.
    std::unique_ptr<curl_slist, HeadersDeleter> headers(curl_slist_append(nullptr, "Expect:"));
    bool built = static_cast<bool>(headers);
    // curl_slist_append returns null on failure, and built stays false from then on.
    for (const std::string& line : headerLines) built = built && curl_slist_append(headers.get(), line.c_str());
    if (!multi || !easy || !built) {
        answer.error = "curl: could not be initialised";
        return answer;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Pingra");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // No signals are used for time-outs, so transfers can run on several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);

    curl_multi_add_handle(multi.get(), handle);
    CURLMcode status = CURLM_OK;
    // Runs until libcurl reports nothing running, libcurl fails, or cancelFd becomes readable.
    for (int running = 1; running;) {
        status = curl_multi_perform(multi.get(), &running);
        if (status != CURLM_OK || !running) break;
        curl_waitfd cancel{cancelFd, CURL_WAIT_POLLIN, 0};
        // With no cancelFd, zero extra descriptors are passed. The 1000 ms cap makes perform run
        // at least once a second.
        status = curl_multi_poll(multi.get(), &cancel, cancelFd >= 0 ? 1 : 0, 1000, nullptr);
        if (status != CURLM_OK || (cancel.revents & CURL_WAIT_POLLIN)) break;
    }
    std::optional<CURLcode> code;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        // code is set only if this handle reached DONE, so a cancelled or failed loop leaves it
        // empty.
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) code = message->data.result;
    }
    // Detaches the easy handle before the deleters clean up the easy and multi handles.
    curl_multi_remove_handle(multi.get(), handle);

    if (status != CURLM_OK) {
        answer.error = std::string("curl: ") + curl_multi_strerror(status);
    } else if (!code) {
        answer.error = "curl: stopped";
    } else if (*code != CURLE_OK) {
        answer.error = std::string("curl: ") + (errorText[0] ? errorText : curl_easy_strerror(*code));
    } else {
        // status is read only after a successful transfer; on any error it stays 0.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    }
    return answer;
}

}  // namespace tolvar::monitor
