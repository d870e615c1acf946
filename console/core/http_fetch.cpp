/*
 * Performs one blocking GET with libcurl. Global initialisation runs once, the easy handle is
 * freed by its deleter, and the body is collected up to kMaxHttpBody bytes. A time-out returns a
 * result flagged timedOut instead of raising. Any other curl failure raises a NumberedError naming
 * the URL, and a finished transfer records the HTTP status.
 */
#include "console/core/http_fetch.h"

#include <curl/curl.h>

#include <memory>

#include "platform/numbered_error.h"

namespace tolvar::console {

namespace {

void ensureCurlInitialised() {
    // The function-local static runs curl_global_init once, on first use, even when several
    // threads arrive together.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    // Bytes past the limit are dropped but still reported as consumed, because returning less than
    // size*count would make curl abort the transfer with a write error.
    if (body->size() < kMaxHttpBody) body->append(data, std::min(bytes, kMaxHttpBody - body->size()));
    return bytes;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

NumberedError fetchError(const std::string& url, const std::string& why) {
    return NumberedError(kHttpErrorNumber, "Inet1", url + " を取得できませんでした。(" + why + ")");
}

}  // namespace

HttpFetchResult httpFetch(const std::string& url, std::chrono::milliseconds timeout) {
    ensureCurlInitialised();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw fetchError(url, "libcurl could not be initialised");

    HttpFetchResult result;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // Only http and https URLs are accepted; any other scheme fails in curl_easy_perform.
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // CURLOPT_NOSIGNAL keeps curl from using signals for its time-outs, which matters because this
    // runs off the main thread.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &result.body);
    // The page lives on this machine; a proxy of the environment must not see it.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    const CURLcode code = curl_easy_perform(easy.get());
    if (code == CURLE_OPERATION_TIMEDOUT) {
        result.timedOut = true;
        return result;
    }
    // The error buffer, when curl filled it, is more specific than the generic text for the code.
    if (code != CURLE_OK) throw fetchError(url, errorText[0] ? errorText : curl_easy_strerror(code));
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

}  // namespace tolvar::console
