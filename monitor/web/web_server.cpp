#include "monitor/web/web_server.h"

#include <microhttpd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "monitor/web/metrics_text.h"
#include "monitor/web/status_page.h"

namespace tolvar::web {

namespace {

using namespace std::chrono_literals;

// Each connection has a thread of its own (a status stream keeps one), so
// one client may not take them all.
constexpr unsigned kConnectionLimit = 128;
constexpr unsigned kConnectionsPerClient = 32;
constexpr unsigned kIdleTimeoutSeconds = 60;
// A comment line this often keeps proxies from closing a quiet stream and
// lets a stream whose client left end.
constexpr auto kKeepAlive = 15s;

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MHD_Result send(MHD_Connection* connection, const HttpAnswer& answer, const char* cache = "no-store") {
    MHD_Response* response =
        MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
    if (answer.contentType.starts_with("text/html"))
        MHD_add_response_header(response, "Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return result;
}

// One client's stream of status events: each application's state when it
// connects, then each application whose state changed.
struct EventStream {
    explicit EventStream(StatusFeed& f) : feed(f) {}
    StatusFeed& feed;
    std::uint64_t seen = 0;
    std::map<std::string, std::string> sent;  // id: the last event's data
    std::string pending;
    std::size_t offset = 0;

    void fill() {
        const auto snapshot = feed.waitChange(seen, kKeepAlive);
        if (snapshot->version == seen) {
            pending = ": keep-alive\n\n";
            return;
        }
        seen = snapshot->version;
        for (const AppStatus& app : snapshot->apps) {
            std::string json = stateEventJson(app);
            std::string& last = sent[app.id];
            if (json == last) continue;
            pending += "data: " + json + "\n\n";
            last = std::move(json);
        }
    }

    static ssize_t read(void* self, std::uint64_t, char* buffer, std::size_t max) {
        auto& stream = *static_cast<EventStream*>(self);
        while (stream.offset == stream.pending.size()) {
            if (stream.feed.stopped()) return MHD_CONTENT_READER_END_OF_STREAM;
            stream.pending.clear();
            stream.offset = 0;
            stream.fill();
        }
        const std::size_t count = std::min(max, stream.pending.size() - stream.offset);
        std::copy_n(stream.pending.data() + stream.offset, count, buffer);
        stream.offset += count;
        return static_cast<ssize_t>(count);
    }
    static void end(void* self) { delete static_cast<EventStream*>(self); }
};

MHD_Result sendEvents(MHD_Connection* connection, StatusFeed& feed) {
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &EventStream::read,
                                                                new EventStream(feed), &EventStream::end);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result methodNotAllowed(MHD_Connection* connection, const char* allowed) {
    const std::string body = "405 Method Not Allowed\n";
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allowed);
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
    MHD_destroy_response(response);
    return result;
}

}  // namespace

struct WebServer::Routes {
    static MHD_Result answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char*, std::size_t* uploadSize, void** request) {
        // The first call only says a request began; a body (a push's POST) is
        // read and dropped; the answer goes on the last call.
        static int begun;
        if (*request == nullptr) {
            *request = &begun;
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }
        auto& server = *static_cast<WebServer*>(self);
        const std::string_view path(url), verb(method);
        const bool get = verb == MHD_HTTP_METHOD_GET || verb == MHD_HTTP_METHOD_HEAD;

        if (const auto token = pushTokenOfPath(path)) {
            // A HEAD asks about the answer; it must not be a heartbeat.
            if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_POST) return methodNotAllowed(connection, "GET, POST");
            const ArgumentOf argument = [connection](std::string_view name) -> std::optional<std::string> {
                const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, std::string(name).c_str());
                if (!value) return std::nullopt;
                return std::string(value);
            };
            return send(connection, server.push_.take(*token, argument));
        }
        if (path != "/" && path != "/metrics" && path != "/events" && path != "/status.css" && path != "/status.js")
            return send(connection, notFound());
        if (!get) return methodNotAllowed(connection, "GET, HEAD");
        if (path == "/events") return sendEvents(connection, server.feed_);
        if (path == "/status.css") return send(connection, {200, "text/css; charset=utf-8", server.css_}, "no-cache");
        if (path == "/status.js")
            return send(connection, {200, "text/javascript; charset=utf-8", server.script_}, "no-cache");
        if (path == "/metrics") return send(connection, {200, kMetricsContentType, server.metricsText()});
        return send(connection, {200, "text/html; charset=utf-8", renderStatusPage(server.feed_.current()->apps)});
    }
};

std::string WebServer::metricsText() {
    const auto snapshot = feed_.current();
    std::lock_guard lock(metricsMutex_);
    if (metricsVersion_ != snapshot->version) {
        applicationMetrics_ = renderApplicationMetrics(snapshot->apps);
        metricsVersion_ = snapshot->version;
    }
    return applicationMetrics_ + renderPushMetrics(push_.rejected());
}

WebServer::WebServer(const WebServerOptions& options, StatusFeed& feed, PushDesk& push)
    : css_(readWhole(options.dataFolder / "status.css")),
      script_(readWhole(options.dataFolder / "status.js")),
      feed_(feed),
      push_(push) {
    const bool tls = !options.tlsCertificatePem.empty();
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        throw std::runtime_error("this libmicrohttpd cannot serve TLS");
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
    if (options.listen.address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    if (tls) flags |= MHD_USE_TLS;
    auto* address = const_cast<sockaddr*>(reinterpret_cast<const sockaddr*>(&options.listen.address));
    std::vector<MHD_OptionItem> settings = {
        {MHD_OPTION_SOCK_ADDR, 0, address},
        {MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerClient, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds, nullptr},
    };
    if (tls) {
        settings.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(options.tlsCertificatePem.c_str())});
        settings.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options.tlsKeyPem.c_str())});
    }
    settings.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Routes::answer, this, MHD_OPTION_ARRAY, settings.data(),
                               MHD_OPTION_END);
    if (!daemon_) throw std::runtime_error("cannot listen (address in use, or a certificate or key that is not PEM?)");
}

WebServer::~WebServer() { MHD_stop_daemon(daemon_); }

std::uint16_t WebServer::port() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

}  // namespace tolvar::web
