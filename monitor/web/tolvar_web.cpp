// tolvar-web: the machine's monitoring seen from the web. Serves Prometheus
// metrics, a live status page and heartbeats pushed over HTTP; runs as a
// service of the machine (tolvar-web.service) as the engines' account.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "channel/engine_status.h"
#include "channel/mqtt/remote_servers.h"
#include "history/incident_store.h"
#include "monitor/web/action_desk.h"
#include "monitor/web/api_desk.h"
#include "monitor/web/api_keys.h"
#include "monitor/web/key_command.h"
#include "monitor/web/fleet_feed.h"
#include "monitor/web/history_digest.h"
#include "monitor/web/listen_address.h"
#include "monitor/web/machine_push.h"
#include "monitor/web/status_feed.h"
#include "monitor/web/tls_files.h"
#include "monitor/web/token_command.h"
#include "monitor/web/web_config.h"
#include "monitor/web/web_server.h"
#include "platform/numbered_error.h"
#include "platform/own_program.h"
#include "platform/places.h"
#include "platform/program_version.h"
#include "platform/registry.h"
#include "platform/signal_fd.h"
#include "platform/unique_fd.h"
#include "services/supervisor_client.h"
#include "settings/application_settings.h"
#include "settings/notify_id.h"
#include "settings/push_tokens.h"
#include "settings/maintenance_windows.h"
#include "settings/server_values.h"
#include "settings/settings_folder.h"
#include "settings/settings_values.h"
#include "xmldoc/TarnXmlDoc.h"

namespace {

namespace fs = std::filesystem;

// Printed on bad usage, and before kHelp for --help.
constexpr const char* kUsage =
    "usage: tolvar-web [--listen ADDRESS:PORT] [--tls-cert FILE --tls-key FILE] [--web-config FILE]\n"
    "       tolvar-web token ID [--unstable MIN] [--restart MIN] [--action 0|1]\n"
    "       tolvar-web key add NAME read|operator | key revoke NAME | key list\n";

constexpr const char* kHelp =
    "Serves the watched applications of this machine over HTTP:\n"
    "  /              the status page, grouped by machine: each application's\n"
    "                 state, since when, its last 24 hours and uptime, updated\n"
    "                 live; the other machines of the servers list under\n"
    "                 HKLM\\SOFTWARE\\TARN\\TOLVAR\\Servers through their brokers;\n"
    "                 the journal lines and the other machines' notices only\n"
    "                 for a user who logged in\n"
    "  /login         asks for a user of the web configuration, then the page\n"
    "  /metrics       the metrics in Prometheus' text format\n"
    "  /push/TOKEN?action=A&unstable=MS&reboot=MS\n"
    "                 a heartbeat for the application of TOKEN (GET or POST), the\n"
    "                 values of tolvar-notify alive; without them, the values\n"
    "                 stored for the application\n"
    "  /push/TOKEN/fail\n"
    "                 the application's job failed: handled as a hang now\n"
    "  /api/applications\n"
    "                 each application's state, uptime and hang under way, and\n"
    "                 the other machines' applications (JSON)\n"
    "  /api/applications/ID/incidents?since=T\n"
    "                 an application's incidents since T (Unix seconds or ISO 8601;\n"
    "                 default 30 days) and each hang's timeline, for a user who\n"
    "                 logged in (JSON)\n"
    "  /badge/ID/status.svg, /badge/ID/uptime.svg?period=24h|7d|30d\n"
    "                 badges of the applications named in the registry value\n"
    "                 WebBadges (for anybody; 404 for the others)\n"
    "  POST /api/applications/ID/silence {\"minutes\": M, \"reason\": \"...\"}\n"
    "  POST /api/applications/ID/unsilence\n"
    "  POST /api/applications/ID/acknowledge {\"comment\": \"...\"}\n"
    "  POST /api/applications/ID/restart\n"
    "  POST /api/applications/ID/note {\"text\": \"...\"}\n"
    "  POST /api/applications/ID/start, POST /api/applications/ID/stop\n"
    "  PUT /api/applications/ID/check {\"kind\": \"http\", \"url\": \"...\", ...}\n"
    "  POST /api/maintenance {\"name\", \"target\", \"schedule\", \"reason\"}\n"
    "  DELETE /api/maintenance/NAME\n"
    "                 act on an application or plan its maintenance, for an\n"
    "                 operator's API key (Authorization: Bearer KEY); the\n"
    "                 users named in the registry value WebOperators act from\n"
    "                 the status page\n"
    "\n"
    "  --listen ADDRESS:PORT  where to listen (IPv6 in brackets: [::1]:8090); else\n"
    "                         the registry value WebListen under\n"
    "                         HKLM\\SOFTWARE\\TARN\\TOLVAR, else 127.0.0.1:8090\n"
    "  --tls-cert FILE, --tls-key FILE\n"
    "                         serve HTTPS with this PEM certificate (chain) and key;\n"
    "                         else the registry values WebTlsCert and WebTlsKey\n"
    "  --web-config FILE      the web configuration (YAML, as Prometheus exporters\n"
    "                         read it): tls_server_config (cert_file, key_file) and\n"
    "                         basic_auth_users (name: bcrypt hash); else the\n"
    "                         registry value WebConfig\n"
    "  token ID               print the push token of application ID (a number or\n"
    "                         TOLVARAPPnnnn), making one when it has none; the\n"
    "                         push URLs and the stored values on standard error\n"
    "    --unstable MIN, --restart MIN, --action 0|1\n"
    "                         store the values a push without values sends\n"
    "                         (unstable and restart in minutes, 1 to 10080 and\n"
    "                         0 to 10080; action 1: restart after a hang)\n"
    "  key add NAME read|operator\n"
    "                         make an API key and print it (shown once; only its\n"
    "                         hash is kept, in api-keys of the machine store)\n"
    "  key revoke NAME        refuse the key from the next request on\n"
    "  key list               each key's name and role\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 bad usage.\n";

// The whole line is built first and written in one insertion, then flushed.
void log(const std::string& line) { std::cerr << "tolvar-web: " + line + "\n" << std::flush; }

// A start or stop of monitoring asked from here, kept in the incident history
// beside the engine's own rows, so that it says who started or stopped it.
void recordAsked(const tolvar::Places& places, const std::string& notifyId, bool start, const std::string& author) {
    // A notify ID that names no application number is silently not recorded.
    const auto id = tolvar::settings::applicationIdOf(notifyId);
    if (!id) return;
    // A failure to record is only logged: the start or stop has already been done.
    try {
        tolvar::recordMonitoringAsked((places.machineStore / "HKLM.db").string(), *id, start, author);
    } catch (const tolvar::IncidentStoreError& error) {
        log(std::string("cannot keep the ") + (start ? "start" : "stop") + " of " + notifyId + " by " + author +
            " in the history: " + error.what());
    }
}

// Prints the usage and gives exit status 2, the bad-usage status.
int usage() {
    std::cerr << kUsage;
    return 2;
}

fs::path selfFolder() { return tolvar::ownProgramFile().parent_path(); }

// SYSTEM201 as the console beside Pingra keeps it: the installed programs'
// folder lib/tolvar, or this program's own folder in a build tree.
std::string settingsFile(const tolvar::Places& places) {
    // The installed layout, bin/../lib/tolvar; when that folder is missing, the program's own
    // folder is used instead.
    fs::path programs = selfFolder() / ".." / "lib" / "tolvar";
    if (!fs::is_directory(programs)) programs = selfFolder();
    // weakly_canonical removes the ".." so appPathOf receives a normal path.
    return tolvar::settings::settingsFileOf(places, tolvar::settings::appPathOf(fs::weakly_canonical(programs)));
}

// The page's files: installed in share/tolvar/web, else the source folder.
fs::path dataFolder() {
    const fs::path installed = selfFolder() / ".." / "share" / "tolvar" / "web";
    // TOLVAR_WEB_SOURCE_DATA serves the pages when the program runs from a build tree.
    return fs::is_directory(installed) ? installed : fs::path(TOLVAR_WEB_SOURCE_DATA);
}

// An empty field means "not given"; serve fills it from the web configuration or the registry.
struct Options {
    std::string listen, tlsCert, tlsKey, webConfig;
};

// Resolves the settings, checks the listen address and TLS, wires each desk into WebServerOptions,
// and runs the server until a stop signal arrives on stopFd. Returns 2 for a bad address or half a
// TLS pair; unreadable or mismatched TLS files throw, and main turns that into exit status 1.
int serve(const tolvar::Places& places, Options options) {
    std::vector<std::pair<std::string, std::string>> users;
    std::set<std::string> operators;
    std::string badges;
    std::string machineName;
    std::vector<tolvar::settings::Broker> otherMachines;
    const tolvar::UniqueFd stopFd = tolvar::daemonStopSignals();

    {
        // The registry is read once here for the start; callbacks that need it later open their
        // own roots.
        tolvar::RegistryRoots roots(places);
        const auto& machine = roots.localMachine();
        const tolvar::settings::WebValues stored = tolvar::settings::readWebValues(machine);
        // Fills only empty values, so a value from the command line is kept over the registry.
        auto fromRegistry = [](std::string& value, const std::string& storedValue) {
            if (value.empty()) value = storedValue;
        };
        fromRegistry(options.listen, stored.listen);
        fromRegistry(options.webConfig, stored.config);
        tolvar::web::WebConfig config;
        // The web configuration is read only when a file is named, either on the command line or
        // in the registry.
        if (!options.webConfig.empty()) config = tolvar::web::readWebConfig(options.webConfig);
        // The command line, then the web configuration, then the registry.
        if (options.tlsCert.empty() && options.tlsKey.empty()) {
            options.tlsCert = config.tlsCertFile;
            options.tlsKey = config.tlsKeyFile;
        }
        fromRegistry(options.tlsCert, stored.tlsCert);
        fromRegistry(options.tlsKey, stored.tlsKey);
        users = std::move(config.users);
        operators = stored.operators;
        badges = stored.badges;
        machineName = tolvar::settings::localMachineName(machine);
        otherMachines = tolvar::readRemoteServers(machine);
    }
    if (options.listen.empty()) options.listen = tolvar::web::kDefaultListen;
    const auto listen = tolvar::web::parseListenAddress(options.listen);
    if (!listen) {
        log("cannot listen on \"" + options.listen + "\": give ADDRESS:PORT, e.g. 127.0.0.1:8090 or [::1]:8090");
        return 2;
    }
    // Exactly one of the two is set: refused as bad usage.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        log("TLS needs both a certificate and a key");
        return 2;
    }
    tolvar::web::WebServerOptions serverOptions{*listen, {}, {}, dataFolder()};
    serverOptions.auth = std::make_shared<const tolvar::web::BasicAuth>(std::move(users));
    // The history database sits beside the machine store's HKLM.db and is opened read-only.
    const std::string historyPath = tolvar::historyPathBeside((places.machineStore / "HKLM.db").string());
    const auto history =
        std::make_shared<const tolvar::IncidentStore>(tolvar::IncidentStore::openForReading(historyPath));
    serverOptions.history = history;
    // A write goes to the database's write-ahead log, a checkpoint to the database itself.
    serverOptions.historyStamp = tolvar::web::filesStamp({historyPath, historyPath + "-wal"});
    // A store that cannot be read now is said in the answer, and here once
    // for each new reason; the next request tries again.
    struct HistoryFailure {
        std::mutex mutex;
        std::string last;
    };
    const auto failure = std::make_shared<HistoryFailure>();
    // Runs a read on the store and wraps its result in optional. Success clears last; a failure is
    // logged only when its message differs from last, and returns nullopt. Two requests failing
    // with the same message log once, but after a success the next failure logs again.
    auto historyRead = [history, failure](auto read) -> decltype(std::optional(read(*history))) {
        try {
            auto result = read(*history);
            std::lock_guard lock(failure->mutex);
            failure->last.clear();
            return result;
        } catch (const std::exception& error) {
            std::lock_guard lock(failure->mutex);
            if (failure->last != error.what()) log(std::string("cannot read the incident history: ") + error.what());
            failure->last = error.what();
            return std::nullopt;
        }
    };
    // The API desk gets the machine name, the summary and incident readers through historyRead,
    // and a clock in Unix seconds.
    serverOptions.api = std::make_shared<const tolvar::web::ApiDesk>(
        machineName,
        [historyRead](std::int32_t id, std::int64_t now) {
            return historyRead([&](const tolvar::IncidentStore& store) { return store.summary(id, now); });
        },
        [historyRead](std::int32_t id, std::int64_t since) {
            return historyRead([&](const tolvar::IncidentStore& store) { return store.incidents(id, since); });
        },
        [] { return static_cast<std::int64_t>(::time(nullptr)); });
    // Both files are read and checked as a pair before the server is built, so a bad pair stops
    // the start with a message naming both files.
    if (!options.tlsCert.empty()) {
        serverOptions.tlsCertificatePem = tolvar::web::readTlsFile(options.tlsCert, "certificate");
        serverOptions.tlsKeyPem = tolvar::web::readTlsFile(options.tlsKey, "key");
        if (const std::string problem =
                tolvar::web::tlsPairProblem(serverOptions.tlsCertificatePem, serverOptions.tlsKeyPem);
            !problem.empty())
            throw std::runtime_error(problem + " (" + options.tlsCert + ", " + options.tlsKey + ")");
    }

    // The other machines of the machine's servers list, shown on the same
    // page; their notices only where a user may log in to read them.
    using Notices = tolvar::web::FleetFeed::Notices;
    // Other machines' notices are followed only when the configuration has users to log in with.
    serverOptions.fleet = std::make_shared<const tolvar::web::FleetFeed>(
        std::move(otherMachines), machineName, serverOptions.auth->enabled() ? Notices::Followed : Notices::Ignored, log,
        [] { return static_cast<std::int64_t>(::time(nullptr)); });

    // Badges are answered only for the applications named in WebBadges, using the same summary
    // read as the API.
    serverOptions.badges = std::make_shared<const tolvar::web::BadgeDesk>(
        tolvar::web::publicApplications(badges),
        [historyRead](std::int32_t id, std::int64_t now) {
            return historyRead([&](const tolvar::IncidentStore& store) { return store.summary(id, now); });
        },
        [] { return static_cast<std::int64_t>(::time(nullptr)); });
    // Read at each page: the administrators change them while the server runs.
    serverOptions.windows = [&places]() -> std::vector<tolvar::settings::MaintenanceWindow> {
        try {
            tolvar::RegistryRoots roots(places);
            return tolvar::settings::readMaintenanceWindows(roots.localMachine());
        } catch (const std::exception&) {
            return {};
        }
    };
    serverOptions.operators = std::move(operators);
    serverOptions.apiKeys = tolvar::web::apiKeysFile(places.machineStore);
    serverOptions.log = log;
    // The actions go to the engines as tolvar-notify's do, one send at a time.
    struct ActionSender {
        explicit ActionSender(const tolvar::Places& places)
            : sender(places.runtime, tolvar::channel::accessFor(places.mode)) {}
        tolvar::channel::Sender sender;
        std::mutex mutex;
    };
    const auto actionSender = std::make_shared<ActionSender>(places);
    serverOptions.actions = std::make_shared<const tolvar::web::ActionDesk>(
        [actionSender](const std::string& notifyId, const tolvar::channel::Message& message) {
            std::lock_guard lock(actionSender->mutex);
            const tolvar::channel::SendReport report = actionSender->sender.send(notifyId, message);
            // The desk learns how many engines took the message and how many copies were dropped.
            return tolvar::web::Handed{report.engines, report.dropped};
        },
        log,
        // Only the application's own service, started or stopped: what
        // tolvar-sc would do as this account, which the supervisor takes as
        // its own; the supervisor journals who asked, and the history keeps it.
        [&places](const std::string& notifyId, bool start, const std::string& author) {
            // In machine mode the request goes to the supervisor over its socket; in other modes
            // the service control acts directly.
            if (places.mode == tolvar::PlacesMode::Machine) {
                tolvar::services::SupervisorClient supervisor(tolvar::supervisorSocketOf(places));
                if (start) supervisor.startFor(notifyId, author);
                else supervisor.stopFor(notifyId, author);
            } else {
                tolvar::RegistryRoots roots(places);
                const auto services = tolvar::services::serviceControlFor(places, roots);
                if (start) services->start(notifyId);
                else services->stop(notifyId);
            }
            // Reached only when start or stop returned; if either throws, nothing is recorded.
            recordAsked(places, notifyId, start, author);
        });
    // Each settings change opens fresh registry roots and hands their local machine to the desk's
    // function.
    serverOptions.settings = std::make_shared<const tolvar::web::SettingsDesk>(
        [&places](const std::function<void(tolvar::Registry&)>& use) {
            tolvar::RegistryRoots roots(places);
            use(roots.localMachine());
        },
        settingsFile(places), log);
    tolvar::web::PushDesk push = tolvar::web::machinePushDesk(places, log);
    // The status feed reads each engine's status from the runtime folder and the applications from
    // the same settings file as the token command.
    tolvar::web::StatusFeed feed(tolvar::web::StatusSource(
        settingsFile(places), places.runtime,
        [&](const std::string& notifyId) { return tolvar::channel::readEngineStatus(places.runtime, notifyId); }, log),
        log);
    {
        // The server lives only in this block, so it is destroyed after feed.stop and before
        // "stopped" is logged.
        tolvar::web::WebServer server(serverOptions, feed, push);
        log(std::string("serving ") + (serverOptions.tlsCertificatePem.empty() ? "http" : "https") + " on " +
            options.listen + (serverOptions.auth->enabled() ? ", journals to its users" : ", states only (no users)"));
        signalfd_siginfo signal;
        // Blocks until a stop signal can be read; EINTR retries, and any other read error also
        // ends the wait.
        while (::read(stopFd.get(), &signal, sizeof signal) < 0 && errno == EINTR) {
        }
        // The streams end when the feed stops; then the server can stop.
        feed.stop();
    }
    log("stopped");
    return 0;
}

}  // namespace

// The first argument chooses the token or key subcommand; otherwise every argument is a flag/value
// pair for serving.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --help or --version is answered on standard output before any other parsing.
    if (tolvar::answeredHelpOrVersion(args, "tolvar-web", std::string(kUsage) + '\n' + kHelp, std::cout)) return 0;
    Options options;
    bool token = false, key = false;
    if (!args.empty() && args[0] == "token") {
        token = true;
    } else if (!args.empty() && args[0] == "key") {
        key = true;
    } else {
        for (std::size_t i = 0; i < args.size(); i += 2) {
            // A flag without a value, e.g. "--listen" alone, is bad usage.
            if (i + 1 == args.size()) return usage();
            if (args[i] == "--listen") options.listen = args[i + 1];
            else if (args[i] == "--tls-cert") options.tlsCert = args[i + 1];
            else if (args[i] == "--tls-key") options.tlsKey = args[i + 1];
            else if (args[i] == "--web-config") options.webConfig = args[i + 1];
            else return usage();
        }
    }
    const tolvar::Places places = tolvar::placesOfProcessOrExit("tolvar-web");
    tolvar::applyFileModes(places);
    try {
        if (key) {
            const int status = tolvar::web::keyCommand(tolvar::web::apiKeysFile(places.machineStore), args, std::cout,
                                                       std::cerr);
            // Status 2 prints the usage here and keeps exit status 2.
            return status == 2 ? usage() : status;
        }
        if (token) {
            const int status = tolvar::web::tokenCommand(places, settingsFile(places), args, std::cout, std::cerr);
            return status == 2 ? usage() : status;
        }
        return serve(places, options);
    } catch (const tolvar::NumberedError& error) {
        log(error.description());
        return 1;
    } catch (const std::exception& error) {
        log(error.what());
        return 1;
    }
}
