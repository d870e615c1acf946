/*
 * Runs one application check, an HTTP(S) request or a bare TCP connect, without blocking, through
 * libcurl's multi interface driven by the owner's poll loop. The constructor builds a multi handle
 * and one easy handle set up once; start() adds the easy handle, curl then reports the sockets it
 * wants through onSocket and its timeout through onTimer, and pollEntries() and nextDeadline()
 * hand these to the owner. service() feeds ready descriptors and an expired timer back to curl
 * and, when the transfer is done, turns the result into a CheckOutcome and removes the handle so
 * the next start() reuses it. The owner starts, then polls and services until an outcome comes.
 */
#include "monitor/core/checks/check_probe.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace tolvar::monitor {

namespace {

using namespace std::chrono_literals;

void initialiseCurl() {
    // A function-local static runs curl_global_init once, however many probes are made; its result
    // is not looked at.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

std::string hostInUrl(const std::string& host) {
    // An IPv6 literal is bracketed to fit a URL: "::1" becomes "[::1]", while "host" or an already
    // bracketed "[::1]" stays as is.
    return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

// The server's certificate's "Expire date", as curl gives the chain.
std::optional<std::chrono::system_clock::time_point> certificateExpiryOf(CURL* easy) {
    curl_certinfo* chain = nullptr;
    // The chain is only filled when CURLOPT_CERTINFO was set, which prepare() does for HTTP
    // checks; entry 0 is the server's own certificate.
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &chain) != CURLE_OK || !chain || chain->num_of_certs < 1)
        return std::nullopt;
    constexpr std::string_view kExpire = "Expire date:";
    for (const curl_slist* item = chain->certinfo[0]; item; item = item->next) {
        const std::string_view line(item->data);
        if (line.substr(0, kExpire.size()) != kExpire) continue;
        const std::string date(line.substr(kExpire.size()));
        const time_t at = curl_getdate(date.c_str(), nullptr);
        // Text curl_getdate cannot read gives no expiry rather than a wrong one.
        if (at == -1) return std::nullopt;
        return std::chrono::system_clock::from_time_t(at);
    }
    return std::nullopt;
}

}  // namespace

// The curl callbacks get this State's address, so it lives on the heap behind state_ and must stay
// there as long as the multi handle does.
struct CheckProbe::State {
    settings::ApplicationCheck check;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;  // set up once, for every check
    bool active = false;   // a check is under way
    // Each socket curl is using, with the poll events it wants on it.
    std::map<curl_socket_t, short> sockets;
    std::optional<TimePoint> timer;
    std::string body;
    bool bodyCut = false;
    char error[CURL_ERROR_SIZE] = {};

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
        auto& sockets = static_cast<State*>(self)->sockets;
        if (what == CURL_POLL_REMOVE) {
            sockets.erase(socket);
            return 0;
        }
        // curl's wants become poll bits; CURL_POLL_INOUT sets both POLLIN and POLLOUT.
        sockets[socket] = static_cast<short>((what & CURL_POLL_IN ? POLLIN : 0) | (what & CURL_POLL_OUT ? POLLOUT : 0));
        return 0;
    }
    static int onTimer(CURLM*, long ms, void* self) {
        auto& timer = static_cast<State*>(self)->timer;
        // A negative ms means curl drops its timer; 0 means call back at once.
        if (ms < 0)
            timer.reset();
        else
            timer = SteadyClock::now() + std::chrono::milliseconds(ms);
        return 0;
    }
    // curl's item size is 1, so size is the byte count. With 10 bytes of room and 25 arriving, 10
    // are kept and 0 returned, which makes curl end with CURLE_WRITE_ERROR.
    static std::size_t onBody(char* data, std::size_t, std::size_t size, void* self) {
        auto& state = *static_cast<State*>(self);
        const std::size_t room = kCheckBodyLimit - state.body.size();
        state.body.append(data, std::min(room, size));
        if (size <= room) return size;
        state.bodyCut = true;
        return 0;  // enough read: the check ends here
    }

    void prepare() {
        easy = curl_easy_init();
        // The one timeout bounds both the whole transfer and the connect.
        const long timeoutMs = check.effectiveTimeoutSeconds() * 1000L;
        // Keeps curl from using signals, which would reach the whole engine.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        // A check asks over the connection of the one before, as a browser would: opening one each
        // time cost the engine and the server more than the request. A TCP check connects anew.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        if (check.kind == settings::CheckKind::Tcp) {
            const std::string url = "http://" + hostInUrl(check.host) + ":" + std::to_string(check.port) + "/";
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            // CONNECT_ONLY stops after the connect; the http URL only gives curl the host and
            // port.
            curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
            return;
        }
        curl_easy_setopt(easy, CURLOPT_URL, check.url.c_str());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tolvar-Check");
        // A HEAD check gets no body, so the keyword test in outcomeOf only runs for GET.
        curl_easy_setopt(easy, CURLOPT_NOBODY, check.method == settings::CheckMethod::Head ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, check.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, check.verifyCertificate ? 1L : 0L);
        // 2 makes curl check the certificate's name against the host; 0 skips that check.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, check.verifyCertificate ? 2L : 0L);
        if (!check.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, check.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
    }

    std::string failureOf(CURLcode code) const {
        // curl's own message for this transfer is preferred, being more precise than the code's
        // generic text.
        const std::string detail = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT:
                return std::to_string(check.effectiveTimeoutSeconds()) + " 秒で時間切れになりました";
            case CURLE_COULDNT_CONNECT: {
                long osError = 0;
                // A refused connect is told apart by the OS error from any other connect failure.
                curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
                if (osError == ECONNREFUSED) return "接続を拒否されました";
                return "接続できません (" + detail + ")";
            }
            case CURLE_COULDNT_RESOLVE_HOST: return "ﾎｽﾄ名を解決できません (" + detail + ")";
            case CURLE_PEER_FAILED_VERIFICATION: {
                long verified = X509_V_OK;
                curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verified);
                if (verified == X509_V_ERR_CERT_HAS_EXPIRED) return "証明書の有効期限が切れています";
                return "証明書を検証できません (" + detail + ")";
            }
            case CURLE_GOT_NOTHING: return "応答がありません (" + detail + ")";
            default: return "確認に失敗しました (" + detail + ")";
        }
    }

    CheckOutcome outcomeOf(CURLcode code) const {
        CheckOutcome outcome;
        curl_off_t micros = 0;
        curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &micros);
        // Microseconds truncate to milliseconds: 1999 µs gives 1 ms.
        outcome.duration = std::chrono::milliseconds(micros / 1000);
        // A timeout reports exactly the configured limit, not curl's measured time.
        if (code == CURLE_OPERATION_TIMEDOUT) outcome.duration = std::chrono::seconds(check.effectiveTimeoutSeconds());
        // Read before the failure test, so an expiry is known even when the check fails later.
        if (check.kind == settings::CheckKind::Http) outcome.certificateExpiry = certificateExpiryOf(easy);
        // A write error from onBody's own cut means enough body was read, not a failure.
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && bodyCut)) {
            outcome.failure = failureOf(code);
            return outcome;
        }
        if (check.kind == settings::CheckKind::Http) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (!check.expectedStatus.accepts(status)) {
                outcome.failure = "HTTP ｽﾃｰﾀｽ " + std::to_string(status) + " (期待: " + check.expectedStatus.text() + ")";
                return outcome;
            }
            if (!check.keyword.empty() && check.method == settings::CheckMethod::Get &&
                (body.find(check.keyword) != std::string::npos) == check.keywordAbsent) {
                outcome.failure = "ｷｰﾜｰﾄﾞ \"" + check.keyword + (check.keywordAbsent ? "\" があります" : "\" がありません");
                return outcome;
            }
        }
        outcome.ok = true;
        return outcome;
    }

    void finish() {
        curl_multi_remove_handle(multi, easy);
        active = false;
        // Swapping with an empty string frees the body's memory, which clear() would keep.
        std::string().swap(body);
    }
};

// curl is initialised before the multi handle is made; the callbacks get the State's address.
CheckProbe::CheckProbe(settings::ApplicationCheck check) : state_(std::make_unique<State>()) {
    initialiseCurl();
    state_->check = std::move(check);
    state_->multi = curl_multi_init();
    curl_multi_setopt(state_->multi, CURLMOPT_SOCKETFUNCTION, &State::onSocket);
    curl_multi_setopt(state_->multi, CURLMOPT_SOCKETDATA, state_.get());
    curl_multi_setopt(state_->multi, CURLMOPT_TIMERFUNCTION, &State::onTimer);
    curl_multi_setopt(state_->multi, CURLMOPT_TIMERDATA, state_.get());
    state_->prepare();
}

CheckProbe::~CheckProbe() {
    // The easy handle must leave the multi handle before either is cleaned up.
    if (state_->active) state_->finish();
    curl_easy_cleanup(state_->easy);
    curl_multi_cleanup(state_->multi);
}

void CheckProbe::start() {
    // A start while a check is running is ignored.
    if (state_->active) return;
    state_->error[0] = '\0';
    state_->bodyCut = false;
    state_->active = true;
    // Adding the handle makes curl set a timer through onTimer; the transfer moves on when
    // service() acts on it.
    curl_multi_add_handle(state_->multi, state_->easy);
}

bool CheckProbe::running() const { return state_->active; }

void CheckProbe::pollEntries(std::vector<pollfd>& fds) const {
    for (const auto& [socket, events] : state_->sockets) fds.push_back({socket, events, 0});
}

std::optional<TimePoint> CheckProbe::nextDeadline() const { return state_->active ? state_->timer : std::nullopt; }

std::optional<CheckOutcome> CheckProbe::service(std::span<const pollfd> fds) {
    if (!state_->active) return std::nullopt;
    int running = 0;
    for (const pollfd& entry : fds) {
        // fds may hold other owners' entries; only ready sockets curl registered are passed on.
        if (entry.revents == 0 || !state_->sockets.contains(entry.fd)) continue;
        // Errors and hangups reach curl as CURL_CSELECT_ERR so it can end the transfer.
        const int mask = (entry.revents & POLLIN ? CURL_CSELECT_IN : 0) | (entry.revents & POLLOUT ? CURL_CSELECT_OUT : 0) |
                         (entry.revents & (POLLERR | POLLHUP | POLLNVAL) ? CURL_CSELECT_ERR : 0);
        curl_multi_socket_action(state_->multi, entry.fd, mask, &running);
    }
    if (state_->timer && SteadyClock::now() >= *state_->timer) {
        state_->timer.reset();
        curl_multi_socket_action(state_->multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    int queued = 0;
    // With one easy handle, the first DONE message is this check's result.
    while (CURLMsg* message = curl_multi_info_read(state_->multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CheckOutcome outcome = state_->outcomeOf(message->data.result);
        state_->finish();
        return outcome;
    }
    return std::nullopt;
}

}  // namespace tolvar::monitor
