#include "console/core/http_fetch.h"

#include <curl/curl.h>

#include <memory>

#include "platform/numbered_error.h"

namespace tolvar::console {

namespace {

constexpr int kPollMilliseconds = 10;

void ensureCurlInitialised() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    if (body->size() < kMaxHttpBody) body->append(data, std::min(bytes, kMaxHttpBody - body->size()));
    return bytes;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

NumberedError fetchError(const std::string& url, const std::string& why) {
    return NumberedError(kHttpErrorNumber, "Inet1", url + " を取得できませんでした。(" + why + ")");
}

}  // namespace

HttpFetchResult httpFetch(const std::string& url, std::chrono::milliseconds timeout,
                          const std::function<void()>& whileWaiting) {
    ensureCurlInitialised();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) throw fetchError(url, "libcurl could not be initialised");

    HttpFetchResult result;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &result.body);
    // The page lives on this machine; a proxy of the environment must not see it.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    curl_multi_add_handle(multi.get(), easy.get());

    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (running == 0) break;
        curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
        if (whileWaiting) whileWaiting();
    }

    CURLcode code = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), easy.get());

    if (code == CURLE_OPERATION_TIMEDOUT) {
        result.timedOut = true;
        return result;
    }
    if (code != CURLE_OK) throw fetchError(url, errorText[0] ? errorText : curl_easy_strerror(code));
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

}  // namespace tolvar::console
