// bench_fleet: the console's list of a fleet. A generator (this program again,
// in a process of its own so that its work is not counted as the console's)
// publishes the retained states of 100 machines x 100 applications on one
// mosquitto on loopback, with no engines, then changes 100 states a second.
// The console's side runs in this process as the console wires it: the
// servers' list of 100 entries of that broker, a subscription for each,
// the table of their rows and the main window's list model under a table view
// on the offscreen platform. Measured: the time until the list shows all
// rows; from a change's publication to its row in the list (median, p99); the
// event loop's longest stall; the memory and CPU of the console's side.
// tolvar-web (where it is built) watches the same fleet in the same run, from
// the machine's servers list: its API and its page must show all rows, and a
// change must reach the page's live stream (/events) in time; its memory and
// CPU are measured as a process of its own.
// --whole-rows runs the same with the rows handed over whole at each change,
// as the list was fed before, for comparison.
#include <QApplication>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QEventLoop>
#include <QHeaderView>
#include <QSocketNotifier>
#include <QTableView>
#include <QTimer>
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/aim.h"
#include "bench/process_usage.h"
#include "channel/engine_status.h"
#include "channel/mqtt/broker_watch.h"
#include "channel/mqtt/remote_servers.h"
#include "console/core/remote_applications.h"
#include "console/ui/application_list_model.h"
#include "platform/program_version.h"
#include "platform/registry.h"
#include "tests/support/loopback.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace console = tolvar::console;
namespace channel = tolvar::channel;
using tolvar::bench::judgeAim;

namespace {

constexpr int kMachines = 100, kAppsEach = 100;
constexpr int kRows = kMachines * kAppsEach;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::string machineName(int machine) {
    char name[16];
    std::snprintf(name, sizeof name, "m%03d", machine);
    return name;
}

std::string stateTopic(int machine, int app) {
    char id[16];
    std::snprintf(id, sizeof id, "TOLVARAPP%04d", app + 1);
    return "tolvar/" + machineName(machine) + "/" + id + "/state";
}

// A state as an engine publishes it; restarts carries the change's number,
// so that the list's side knows which change it sees.
std::string stateJson(int machine, int app, channel::EngineRunState run, std::uint64_t change) {
    channel::EngineStatus state;
    state.state = run;
    char id[16];
    std::snprintf(id, sizeof id, "TOLVARAPP%04d", app + 1);
    state.id = id;
    state.machine = machineName(machine);
    // The name carries the change's number too, for the web page's stream.
    state.application = "受注システム " + std::to_string(app + 1) + (change ? " #" + std::to_string(change) : "");
    state.lastHeartbeat = std::chrono::system_clock::now();
    state.restarts = change;
    return channel::engineStatusJson(state, std::chrono::system_clock::now());
}

// The generator: every state retained, then, once goFile exists, rate changes
// a second for seconds; writes "change publishedNs" lines to outFile.
int generate(int port, int seconds, int rate, const std::string& goFile, const std::string& outFile) {
    mosquitto_lib_init();
    mosquitto* client = mosquitto_new(nullptr, true, nullptr);
    mosquitto_max_inflight_messages_set(client, 0);
    if (mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return 1;
    mosquitto_loop_start(client);
    for (int machine = 0; machine < kMachines; ++machine) {
        for (int app = 0; app < kAppsEach; ++app) {
            const std::string payload = stateJson(machine, app, channel::EngineRunState::Watching, 0);
            mosquitto_publish(client, nullptr, stateTopic(machine, app).c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, true);
        }
    }
    while (!std::filesystem::exists(goFile)) std::this_thread::sleep_for(10ms);
    std::vector<std::int64_t> published;
    const auto start = Clock::now();
    const auto every = std::chrono::nanoseconds(1'000'000'000 / rate);
    for (std::uint64_t change = 1; change <= static_cast<std::uint64_t>(seconds * rate); ++change) {
        std::this_thread::sleep_until(start + every * change);
        // Spread over the machines and their applications; every fifth one a hang.
        const int row = static_cast<int>((change * 7919) % kRows);
        const auto run = change % 5 == 0 ? channel::EngineRunState::Hung : channel::EngineRunState::Watching;
        const std::string payload = stateJson(row / kAppsEach, row % kAppsEach, run, change);
        published.push_back(nowNs());
        mosquitto_publish(client, nullptr, stateTopic(row / kAppsEach, row % kAppsEach).c_str(),
                          static_cast<int>(payload.size()), payload.data(), 1, true);
    }
    std::this_thread::sleep_for(500ms);
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    std::ofstream out(outFile + ".part");
    for (std::size_t i = 0; i < published.size(); ++i) out << i + 1 << ' ' << published[i] << '\n';
    out.close();
    std::filesystem::rename(outFile + ".part", outFile);
    return 0;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// The console's side: the watched servers as the main window wires them.
class FleetList {
public:
    FleetList(const std::vector<tolvar::settings::Broker>& servers, bool wholeRows)
        : table_(servers), servers_(servers), wholeRows_(wholeRows) {
        view_.setModel(&model_);
        view_.verticalHeader()->hide();
        view_.resize(900, 600);
        view_.show();
        model_.setRemoteRows(table_.rows());
        table_.takeChanges();
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            Watch& watch = watches_.emplace_back();
            watch.watch = std::make_unique<channel::BrokerWatch>(
                tolvar::brokerSettingsOf(servers_[i], {tolvar::stateTopicFilter(servers_[i])}));
            watch.notifier = std::make_unique<QSocketNotifier>(watch.watch->fd(), QSocketNotifier::Read);
            QObject::connect(watch.notifier.get(), &QSocketNotifier::activated, [this, i] { take(i); });
        }
        QObject::connect(&model_, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) { seen(from.row(), to.row()); });
    }

    // Every row a state of its application, connected.
    bool complete() const {
        if (model_.rowCount() != kRows) return false;
        for (int row = 0; row < kRows; ++row) {
            const console::RemoteApplication* application = model_.remoteRow(row);
            if (!application || !application->known || !application->state) return false;
        }
        return true;
    }
    void watchChanges(std::size_t changes) { seenNs_.assign(changes + 1, 0); }
    const std::vector<std::int64_t>& seenNs() const { return seenNs_; }
    std::size_t dropped() const {
        std::size_t count = 0;
        for (const Watch& watch : watches_) count += watch.watch->dropped();
        return count;
    }

private:
    void take(std::size_t server) {
        channel::BrokerWatch& watch = *watches_[server].watch;
        bool changed = false;
        for (const auto& message : watch.take()) changed = table_.apply(server, message) || changed;
        changed = table_.setLink(server, watch.link()) || changed;
        if (!changed) return;
        // What the main window does with them: the list, the title's count of hangs, the gone rows kept.
        if (wholeRows_) {
            table_.takeChanges();
            model_.setRemoteRows(table_.rows());
        } else {
            model_.applyRemoteChanges(table_.takeChanges(), table_);
        }
        notAnswering_ = model_.localNotAnswering().size() + model_.remoteNotAnsweringCount();
        fresh_ += model_.takeRemoteNewlyNotAnswering().size();
        if (table_.goneRevision() != goneRevision_) {
            goneRevision_ = table_.goneRevision();
            gone_ = table_.goneStates().size();
        }
    }
    void seen(int from, int to) {
        if (seenNs_.empty()) return;
        const std::int64_t at = nowNs();
        for (int row = from; row <= to; ++row) {
            const console::RemoteApplication* application = model_.remoteRow(row);
            if (!application || !application->state) continue;
            const std::uint64_t change = application->state->restarts;
            if (change > 0 && change < seenNs_.size() && seenNs_[change] == 0) seenNs_[change] = at;
        }
    }

    struct Watch {
        std::unique_ptr<channel::BrokerWatch> watch;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    console::RemoteApplications table_;
    std::vector<tolvar::settings::Broker> servers_;
    bool wholeRows_;
    console::ApplicationListModel model_;
    QTableView view_;
    std::vector<Watch> watches_;
    std::vector<std::int64_t> seenNs_;
    std::size_t notAnswering_ = 0, fresh_ = 0, gone_ = 0;
    std::uint64_t goneRevision_ = 0;
};

// One HTTP/1.1 request on loopback; the whole answer, head and body.
std::string httpGet(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// The page's live stream, read on a thread of its own: when each change's
// row came (its number is in the row's name).
class EventStreamReader {
public:
    EventStreamReader(int port, const std::string& cursor, std::size_t changes) : seenNs_(changes + 1) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        const std::string request = "GET /events?fleet=" + cursor + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return;
        thread_ = std::thread([this] { read(); });
    }
    ~EventStreamReader() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::int64_t seenNs(std::size_t change) const { return change < seenNs_.size() ? seenNs_[change].load() : 0; }
    std::size_t reloads() const { return reloads_; }

private:
    void read() {
        std::string pending;
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            const std::int64_t at = nowNs();
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                if (line.starts_with("event: reload")) ++reloads_;
                const auto mark = line.find(" #");
                if (!line.starts_with("data: ") || mark == std::string::npos) continue;
                const std::size_t change = std::strtoull(line.c_str() + mark + 2, nullptr, 10);
                std::int64_t none = 0;
                if (change > 0 && change < seenNs_.size()) seenNs_[change].compare_exchange_strong(none, at);
            }
        }
    }

    int fd_ = -1;
    std::vector<std::atomic<std::int64_t>> seenNs_;
    std::atomic<std::size_t> reloads_{0};
    std::thread thread_;
};

// The longest time the event loop did not turn, from a timer that wants to run every 10 ms.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const std::int64_t now = nowNs();
            if (last_ > 0) longestMs_ = std::max(longestMs_, static_cast<double>(now - last_) / 1e6 - 10.0);
            last_ = now;
        });
        timer_.start();
    }
    // The longest stall since the last call.
    double takeLongestMs() {
        const double longest = longestMs_;
        longestMs_ = 0;
        return std::max(0.0, longest);
    }

private:
    QTimer timer_;
    std::int64_t last_ = 0;
    double longestMs_ = 0;
};

// Runs the event loop, asleep while nothing happens, until done() or limit; false at the limit.
template <typename Done>
bool runUntil(Done done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || Clock::now() >= deadline) loop.quit();
    });
    check.start(100);
    if (!done()) loop.exec();
    return done();
}

double loadAverage() {
    double load = NAN;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    constexpr const char* kUsage = "usage: bench_fleet [--seconds S] [--broker-queue N] [--whole-rows]\n";
    if (tolvar::answeredHelpOrVersion(args, "bench_fleet", kUsage, std::cout)) return 0;
    if (args.size() == 6 && args[0] == "--generate")
        return generate(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), args[4], args[5]);
    if (!tolvar::testing::mosquittoInstalled()) {
        std::fprintf(stderr, "bench_fleet: mosquitto is not installed\n");
        return 1;
    }
    const bool wholeRows = std::find(args.begin(), args.end(), "--whole-rows") != args.end();
    int seconds = 30;
    std::optional<int> brokerQueue;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") seconds = std::max(5, std::stoi(args[i + 1]));
        if (args[i] == "--broker-queue") brokerQueue = std::max(0, std::stoi(args[i + 1]));
    }
    constexpr int kRate = 100;

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // A broker queues at most max_queued_messages (1 000 by default) QoS 1
    // messages for a subscriber, the retained ones at a subscription too;
    // --broker-queue N runs one that queues N (0: no bound).
    tolvar::testing::TempDir dir;
    std::optional<tolvar::testing::MqttBroker> defaultBroker;
    std::optional<tolvar::testing::SpawnedProcess> tunedBroker;
    int brokerPort = 0;
    if (brokerQueue) {
        ::close(tolvar::testing::openLoopbackSocket(false, brokerPort));
        std::ofstream(dir.file("mosquitto.conf")) << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous true\n"
                                                  << "max_queued_messages " << *brokerQueue << "\nlog_dest file " << dir.file("mosquitto.log") << '\n'
                                                  << (::geteuid() == 0 ? "user root\n" : "");
        tunedBroker.emplace(std::vector<std::string>{tolvar::testing::kMosquittoProgram, "-c", dir.file("mosquitto.conf")},
                            dir.file("mosquitto.out"));
        tolvar::testing::waitFor([&] { return tolvar::testing::loopbackPortAccepts(brokerPort); });
    } else {
        brokerPort = defaultBroker.emplace().port();
    }
    struct {
        int value;
        int port() const { return value; }
        std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(value); }
    } broker{brokerPort};
    const std::string goFile = dir.file("go"), outFile = dir.file("published");
    std::printf("fleet: %d machines x %d applications on one mosquitto (127.0.0.1:%d, max_queued_messages %s), %d "
                "changes/s for %d s%s; load average %.2f\n",
                kMachines, kAppsEach, broker.port(), brokerQueue ? std::to_string(*brokerQueue).c_str() : "default",
                kRate, seconds, wholeRows ? ", rows handed over whole" : "", loadAverage());
    std::fflush(stdout);
    tolvar::testing::SpawnedProcess generator({"/proc/self/exe", "--generate", std::to_string(broker.port()),
                                               std::to_string(seconds), std::to_string(kRate), goFile, outFile},
                                              dir.file("generator.out"));

    std::vector<tolvar::settings::Broker> servers;
    for (int machine = 0; machine < kMachines; ++machine)
        servers.push_back({broker.url(), "", "", "", "tolvar", machineName(machine)});

#ifdef TOLVAR_WEB_PROGRAM
    // tolvar-web in an installation of its own, the servers list in its machine's store.
    const std::filesystem::path site = dir.path() / "web";
    for (const char* folder : {"settings", "registry", "run", "log", "home"}) std::filesystem::create_directories(site / folder);
    {
        tolvar::Registry machine((site / "registry" / "HKLM.db").string());
        tolvar::writeRemoteServers(machine, servers);
    }
    const std::pair<const char*, std::filesystem::path> environment[] = {
        {"TOLVAR_SETTINGS_DIR", site / "settings"}, {"TOLVAR_REGISTRY_DIR", site / "registry"},
        {"TOLVAR_RUNTIME_DIR", site / "run"},       {"HOME", site / "home"},
        {"XDG_STATE_HOME", site / "home" / "state"}, {"XDG_RUNTIME_DIR", site / "home"}};
    ::setenv("TOLVAR_MODE", "account", 1);
    for (const auto& [name, value] : environment) ::setenv(name, value.c_str(), 1);
    int webPort = 0;
    ::close(tolvar::testing::openLoopbackSocket(false, webPort));
    tolvar::testing::SpawnedProcess web({TOLVAR_WEB_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(webPort)},
                                        dir.file("web.out"));
    const auto webStarted = Clock::now();
#endif

    StallMeter stalls;
    const auto started = Clock::now();
    const double cpuStart = tolvar::bench::cpuSeconds(::getpid());
    FleetList list(servers, wholeRows);
    const bool complete = runUntil([&] { return list.complete(); }, 120s);
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double loadCpu = tolvar::bench::cpuSeconds(::getpid()) - cpuStart;
    const double loadStallMs = stalls.takeLongestMs();
    std::printf("first look: %s rows in %.2f s (CPU %.2f s), longest stall of the event loop %.0f ms, states dropped %zu\n",
                complete ? "all 10000" : "NOT all", loadSeconds, loadCpu, loadStallMs, list.dropped());
    std::fflush(stdout);
    judgeAim(complete, "fleet: the console's list shows all %d rows (%s)", kRows, complete ? "yes" : "no");
    if (!complete) return 1;

#ifdef TOLVAR_WEB_PROGRAM
    // Its API and its page: all rows, each once a state of its own came.
    std::size_t apiRows = 0, pageRows = 0;
    std::string page;
    const bool webComplete = runUntil([&] {
        apiRows = countOf(httpGet(webPort, "/api/applications"), "\"notify_id\":\"TOLVARAPP");
        return apiRows >= static_cast<std::size_t>(kRows);
    }, 30s);
    const double webLoadSeconds = std::chrono::duration<double>(Clock::now() - webStarted).count();
    page = httpGet(webPort, "/");
    pageRows = countOf(page, "<tr id=\"app-");
    std::string cursor;
    if (const auto at = page.find("data-fleet=\""); at != std::string::npos)
        cursor = page.substr(at + 12, page.find('"', at + 12) - at - 12);
    std::printf("tolvar-web: /api/applications %zu rows, / %zu rows, %.1f s after its start; its output: %s\n", apiRows,
                pageRows, webLoadSeconds, tolvar::testing::readBytes(dir.file("web.out")).substr(0, 300).c_str());
    judgeAim(webComplete && pageRows >= static_cast<std::size_t>(kRows),
             "fleet: tolvar-web's API (%zu) and page (%zu) show all %d rows", apiRows, pageRows, kRows);
    EventStreamReader stream(webPort, cursor, static_cast<std::size_t>(seconds * kRate));
    const double webCpuBefore = tolvar::bench::cpuSeconds(web.pid());
#endif

    // A quiet moment, then the changes.
    runUntil([] { return false; }, 1s);
    stalls.takeLongestMs();
    list.watchChanges(static_cast<std::size_t>(seconds * kRate));
    const double cpuBefore = tolvar::bench::cpuSeconds(::getpid());
    const auto changesStart = Clock::now();
    std::ofstream(goFile).put('\n');
    const bool generated = runUntil([&] { return std::filesystem::exists(outFile); }, std::chrono::seconds(seconds + 60));
    const double changeSeconds = std::chrono::duration<double>(Clock::now() - changesStart).count();
    const double cpuShare = (tolvar::bench::cpuSeconds(::getpid()) - cpuBefore) / changeSeconds * 100.0;
    const double changeStallMs = stalls.takeLongestMs();
    const long rssKb = tolvar::bench::memoryKb(::getpid(), "status", "VmRSS:");
    const long pssKb = tolvar::bench::memoryKb(::getpid(), "smaps_rollup", "Pss:");

#ifdef TOLVAR_WEB_PROGRAM
    const double webCpuShare = (tolvar::bench::cpuSeconds(web.pid()) - webCpuBefore) / changeSeconds * 100.0;
    const long webRssKb = tolvar::bench::memoryKb(web.pid(), "status", "VmRSS:");
    std::vector<double> webLatenciesMs;
    std::size_t webMissed = 0;
    if (generated) {
        // The stream's last rows may still be on their way.
        runUntil([] { return false; }, 3s);
        std::ifstream in(outFile);
        std::uint64_t change = 0;
        std::int64_t publishedNs = 0;
        while (in >> change >> publishedNs) {
            if (const std::int64_t seenNs = stream.seenNs(change)) {
                webLatenciesMs.push_back(static_cast<double>(seenNs - publishedNs) / 1e6);
            } else {
                ++webMissed;
            }
        }
    }
    const double webMedian = percentile(webLatenciesMs, 0.5), webP99 = percentile(webLatenciesMs, 0.99);
    std::printf("tolvar-web: %zu changes in the page's stream, %zu not (%zu reloads asked); publication -> stream "
                "median %.1f ms, p99 %.1f ms, max %.1f ms; CPU %.1f %% of one core, RSS %.1f MB\n",
                webLatenciesMs.size(), webMissed, stream.reloads(), webMedian, webP99, percentile(webLatenciesMs, 1.0),
                webCpuShare, webRssKb / 1024.0);
    judgeAim(webMedian < 1000, "fleet: change -> tolvar-web's page stream median %.1f ms < 1000 ms", webMedian);
    judgeAim(webP99 < 2000, "fleet: change -> tolvar-web's page stream p99 %.1f ms < 2000 ms", webP99);
    judgeAim(webRssKb / 1024.0 < 100, "fleet: tolvar-web's memory %.1f MB < 100 MB (RSS)", webRssKb / 1024.0);
    judgeAim(webCpuShare < 10, "fleet: tolvar-web's CPU at 100 changes/s %.1f %% < 10 %% of one core", webCpuShare);
#endif

    std::vector<double> latenciesMs;
    std::size_t missed = 0;
    if (generated) {
        std::ifstream in(outFile);
        std::uint64_t change = 0;
        std::int64_t publishedNs = 0;
        while (in >> change >> publishedNs) {
            const std::int64_t seenNs = change < list.seenNs().size() ? list.seenNs()[change] : 0;
            // A later change of the same row may come first to the list: that one is then never seen on its own.
            if (seenNs == 0) {
                ++missed;
                continue;
            }
            latenciesMs.push_back(static_cast<double>(seenNs - publishedNs) / 1e6);
        }
    }
    const double median = percentile(latenciesMs, 0.5), p99 = percentile(latenciesMs, 0.99);
    std::printf("changes: %zu seen in the list, %zu not seen on their own; publication -> list median %.1f ms, "
                "p99 %.1f ms, max %.1f ms\n",
                latenciesMs.size(), missed, median, p99, percentile(latenciesMs, 1.0));
    std::printf("console's side at %d changes/s: CPU %.1f %% of one core, RSS %.1f MB (PSS %.1f MB), longest stall "
                "of the event loop %.0f ms; load average %.2f\n",
                kRate, cpuShare, rssKb / 1024.0, pssKb / 1024.0, changeStallMs, loadAverage());
    std::fflush(stdout);
    judgeAim(median < 1000, "fleet: change -> console's list median %.1f ms < 1000 ms", median);
    judgeAim(p99 < 2000, "fleet: change -> console's list p99 %.1f ms < 2000 ms", p99);
    judgeAim(rssKb / 1024.0 < 100, "fleet: console's memory %.1f MB < 100 MB (RSS)", rssKb / 1024.0);
    judgeAim(cpuShare < 10, "fleet: console's CPU at 100 changes/s %.1f %% < 10 %% of one core", cpuShare);
    return 0;
}
