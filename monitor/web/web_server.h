#pragma once
// tolvar-web's HTTP face on libmicrohttpd: routes each request to the cores
// and sends their answers; the status events stream to each client on its
// connection's own thread, which sleeps until the status changes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "monitor/web/action_desk.h"
#include "monitor/web/action_guard.h"
#include "monitor/web/api_desk.h"
#include "monitor/web/badges.h"
#include "monitor/web/basic_auth.h"
#include "monitor/web/callers.h"
#include "monitor/web/connection_places.h"
#include "monitor/web/fleet_feed.h"
#include "monitor/web/history_digest.h"
#include "monitor/web/listen_address.h"
#include "monitor/web/push_desk.h"
#include "monitor/web/request_deadlines.h"
#include "monitor/web/settings_desk.h"
#include "monitor/web/status_feed.h"
#include "monitor/web/stream_places.h"
#include "settings/maintenance_windows.h"

struct MHD_Daemon;

namespace tolvar::web {

// How much of the server one client may hold. Each connection has a thread
// of its own (a status stream keeps one).
struct WebLimits {
    // When all are taken, a connection that owes its request gives way to
    // a new one (ConnectionPlaces).
    unsigned connections = 128;
    unsigned connectionsPerClient = 32;
    // Streams never take all the places: scrapes and pushes keep the rest.
    unsigned streams = 64;
    unsigned streamsPerClient = 8;
    // A request's whole head, from the connection's start or the end of its
    // previous answer: a slow client is cut then, however it trickles.
    std::chrono::milliseconds requestDeadline = std::chrono::seconds(20);
    // No byte either way for this long ends a connection.
    std::chrono::seconds idleTimeout = std::chrono::seconds(60);
    // A comment line this often keeps proxies from closing a quiet stream;
    // shorter than idleTimeout.
    std::chrono::milliseconds keepAlive = std::chrono::seconds(15);
};

struct WebServerOptions {
    ListenAddress listen;
    std::string tlsCertificatePem;  // both empty: plain HTTP
    std::string tlsKeyPem;
    std::filesystem::path dataFolder;  // status.css, status.js
    WebLimits limits = {};
    // Who may log in; none (or nobody in it): nobody, and the server shows
    // states only. Journal lines and incidents are served only to a user who
    // logged in; wrong credentials get 401 on every path.
    std::shared_ptr<const BasicAuth> auth = {};
    // The read API under /api/; none: 404 there.
    std::shared_ptr<const ApiDesk> api = {};
    // The machine's incident history, for the metrics' down since and
    // uptimes; none: the metrics have no such samples.
    std::shared_ptr<const IncidentStore> history = {};
    // The other machines of the servers list; none: this machine only.
    std::shared_ptr<const FleetFeed> fleet = {};
    // Changes whenever the history is written; none: the history is read
    // again for a while after each change of the status (HistoryDigest).
    HistoryDigest::Stamp historyStamp = {};
    // The users of auth who may also act; the API keys' file (empty: no
    // keys); what carries the actions out (none: the API only reads).
    std::set<std::string> operators = {};
    std::filesystem::path apiKeys = {};
    std::shared_ptr<const ActionDesk> actions = {};
    // What writes windows and checks for an operator; none: 404 there.
    std::shared_ptr<const SettingsDesk> settings = {};
    Callers::Log log = {};
    // The public applications' badges; none: 404 there.
    std::shared_ptr<const BadgeDesk> badges = {};
    // The machine's planned maintenance, read at each page and /api/maintenance; none: not shown.
    std::function<std::vector<settings::MaintenanceWindow>()> windows = {};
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
    // The whole answer of /metrics, rendered once for each version of the
    // status, of the history's reading and of the push counter, not for each
    // scrape; it never waits for the history.
    std::shared_ptr<const std::string> metricsText();
    // none: no other machine listed.
    std::shared_ptr<const FleetSnapshot> fleetSnapshot() const;

    std::string css_, script_;
    Callers callers_;
    ActionGuard guard_;
    std::shared_ptr<const ActionDesk> actions_;
    std::shared_ptr<const SettingsDesk> settings_;
    std::shared_ptr<const BadgeDesk> badges_;
    std::function<std::vector<settings::MaintenanceWindow>()> windows_;
    std::shared_ptr<const ApiDesk> api_;
    std::shared_ptr<const IncidentStore> history_;
    std::shared_ptr<const FleetFeed> fleet_;
    StatusFeed& feed_;
    PushDesk& push_;
    const WebLimits limits_;
    StreamPlaces streamPlaces_;
    ConnectionPlaces connectionPlaces_;
    RequestDeadlines deadlines_;
    std::unique_ptr<HistoryDigest> historyDigest_;  // with an API or a store
    struct MetricsKey {
        std::uint64_t status = 0, history = 0, pushRejected = 0;
        bool operator==(const MetricsKey&) const = default;
    };
    std::mutex metricsMutex_;
    MetricsKey metricsKey_;  // of metrics_
    std::string applicationMetrics_;  // of metricsKey_.status
    std::shared_ptr<const std::string> metrics_;
    MHD_Daemon* daemon_ = nullptr;  // last: stopped before the rest goes
};

}  // namespace tolvar::web
