#pragma once
// tolvar-web's HTTP face on libmicrohttpd: routes each request to the cores
// and sends their answers; the status events stream to each client on its
// connection's own thread, which sleeps until the status changes.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "monitor/web/listen_address.h"
#include "monitor/web/push_desk.h"
#include "monitor/web/status_feed.h"

struct MHD_Daemon;

namespace tolvar::web {

struct WebServerOptions {
    ListenAddress listen;
    std::string tlsCertificatePem;  // both empty: plain HTTP
    std::string tlsKeyPem;
    std::filesystem::path dataFolder;  // status.css, status.js
};

class WebServer {
public:
    // Throws std::runtime_error when a page file cannot be read, TLS is
    // asked of a library without it, or the address cannot be listened on.
    WebServer(const WebServerOptions& options, StatusFeed& feed, PushDesk& push);
    ~WebServer();  // stop the feed first: streams end when it stops
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    std::uint16_t port() const;

    struct Routes;

private:
    // The whole answer of /metrics; the applications' part is rendered once
    // for each version of the status, not for each scrape.
    std::string metricsText();

    std::string css_, script_;
    StatusFeed& feed_;
    PushDesk& push_;
    std::mutex metricsMutex_;
    std::uint64_t metricsVersion_ = 0;  // of the snapshot applicationMetrics_ shows; 0: none yet
    std::string applicationMetrics_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace tolvar::web
