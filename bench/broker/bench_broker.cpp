// bench_broker: many servers, one console. A temporary installation with many
// applications, each watched by its own engine (Pingra --service, started
// directly: the supervisor adds nothing to what is measured), all publishing
// on one mosquitto on loopback. Heartbeats keep every application alive (sent
// through the broker, as from other machines, or on the local channel); then
// the heartbeats of a sample stop, spread over time, then those of a burst at
// once. For each hang: the time from its deadline (last heartbeat + unstable
// time) to the coded notice in a subscriber of <prefix>/<machine>/+/notice,
// beside the same notice on the local channel, in the same run. And the CPU
// of the broker and of all engines, idle and while the hangs come, with their
// memory. A reference run at fewer applications (100) first gives the CPU
// of one heartbeat beside it, which must not grow with the number of engines.
#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/aim.h"
#include "bench/process_usage.h"
#include "channel/mqtt/notice_json.h"
#include "tests/support/engine_fixture.h"
#include "platform/program_version.h"
#include "platform/reload_cause.h"
#include "tests/support/mqtt_broker.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace mt = tolvar::monitor::testing;
using tolvar::bench::cpuSeconds;
using tolvar::bench::memoryKb;

namespace {

constexpr std::uint32_t kUnstableMs = 3000;
constexpr auto kBeatEvery = 1000ms;
constexpr int kHangCode = 3;
constexpr const char* kMachine = "bench";

std::string notifyId(int id) {
    char name[32];
    std::snprintf(name, sizeof name, "TOLVARAPP%04d", id);
    return name;
}
int idOf(const std::string& topicLevel) {
    return topicLevel.rfind("TOLVARAPP", 0) == 0 ? std::atoi(topicLevel.c_str() + 9) : 0;
}
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Options {
    int apps = 1000, hangs = 200, burst = 100, idleSeconds = 30;
    bool beatThroughBroker = true;
    // The same idle measure, first, at this many applications: the cost of a
    // heartbeat must not grow with the number of engines. 0: none.
    int referenceApps = 100;
    bool idleOnly = false;  // the reference run: no hangs
};

// What a run measured, for the aims.
struct Result {
    double idleEngineShare = 0;  // % of one core, all engines together
    double cpuPerBeatUs = 0;     // engines' CPU per heartbeat taken, idle
    double p99 = 0;              // deadline to notice, the worse of broker and channel
    long falseHangs = 0;
    long pssKbEach = 0;
    bool allSeen = false;
};

// What happened to one application, written by several threads.
struct AppTimes {
    std::atomic<bool> stopped{false};  // its heartbeats stopped
    std::atomic<std::int64_t> lastBeat{0};
    std::atomic<std::int64_t> brokerNotice{0}, channelNotice{0};
    std::atomic<int> state{0};  // 1 waiting, 2 watching, 3 hung
};

// A libmosquitto client of the bench: either the heartbeats of every
// application on their alive topics, or the engines' states and notices back.
// Two connections, each with its thread, so that a notice never waits behind
// the heartbeats' traffic in the bench.
class BrokerClient {
public:
    enum class Role { Beats, Watch };
    BrokerClient(int port, std::vector<AppTimes>& apps, Role role) : apps_(apps) {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(mosq_, MOSQ_OPT_RECEIVE_MAXIMUM, 65535);
        mosquitto_max_inflight_messages_set(mosq_, 0);
        if (role == Role::Watch) {
            mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void*, int rc) {
                if (rc != 0) return;
                const std::string base = std::string("tolvar/") + kMachine + "/+/";
                mosquitto_subscribe(m, nullptr, (base + "notice").c_str(), 1);
                mosquitto_subscribe(m, nullptr, (base + "state").c_str(), 1);
            });
        }
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* message) {
            static_cast<BrokerClient*>(self)->arrived(message);
        });
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~BrokerClient() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
    void beat(int id, const std::string& payload) {
        const std::string topic = std::string("tolvar/") + kMachine + "/" + notifyId(id) + "/alive";
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }

private:
    void arrived(const mosquitto_message* message) {
        const std::int64_t at = nowNs();
        const std::string topic = message->topic;
        const auto first = topic.find('/', 7), second = topic.find('/', first + 1);
        const int id = idOf(topic.substr(first + 1, second - first - 1));
        if (id < 1 || id >= static_cast<int>(apps_.size())) return;
        const std::string payload(static_cast<const char*>(message->payload),
                                  static_cast<std::size_t>(message->payloadlen));
        AppTimes& app = apps_[static_cast<std::size_t>(id)];
        if (topic.ends_with("/notice")) {
            const auto notice = tolvar::channel::parseNoticeJson(payload);
            std::int64_t none = 0;
            if (notice && notice->code == kHangCode && app.stopped) app.brokerNotice.compare_exchange_strong(none, at);
        } else if (payload.find("\"state\":\"waiting\"") != std::string::npos) {
            app.state = std::max(app.state.load(), 1);
        } else if (payload.find("\"state\":\"watching\"") != std::string::npos) {
            app.state = std::max(app.state.load(), 2);
        } else if (payload.find("\"state\":\"hung\"") != std::string::npos) {
            app.state = 3;
        }
    }

    std::vector<AppTimes>& apps_;
    mosquitto* mosq_ = nullptr;
};

// The local channel's listeners of the sampled applications, read on a thread.
class ChannelWatch {
public:
    ChannelWatch(const std::vector<int>& ids, const std::filesystem::path& runtime, std::vector<AppTimes>& apps)
        : apps_(apps) {
        for (int id : ids)
            listeners_.push_back({id, std::make_unique<tolvar::channel::Listener>(notifyId(id), runtime)});
        thread_ = std::thread([this] { run(); });
    }
    ~ChannelWatch() {
        done_ = true;
        thread_.join();
    }

private:
    void run() {
        std::vector<pollfd> polls;
        for (const auto& [id, listener] : listeners_) polls.push_back({listener->fd(), POLLIN, 0});
        while (!done_) {
            if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
            const std::int64_t at = nowNs();
            for (std::size_t i = 0; i < polls.size(); ++i) {
                if (!polls[i].revents) continue;
                AppTimes& app = apps_[static_cast<std::size_t>(listeners_[i].first)];
                while (auto message = listeners_[i].second->receive()) {
                    std::int64_t none = 0;
                    if (message->kind == tolvar::channel::MessageKind::CodedNotice && message->code == kHangCode &&
                        app.stopped)
                        app.channelNotice.compare_exchange_strong(none, at);
                }
            }
        }
    }

    std::vector<AppTimes>& apps_;
    std::vector<std::pair<int, std::unique_ptr<tolvar::channel::Listener>>> listeners_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The engines, started directly, stopped all at once.
class Engines {
public:
    Engines(const std::string& program, int count, const std::string& output) {
        for (int id = 1; id <= count; ++id) {
            std::vector<std::string> args{program, "--service", std::to_string(id)};
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0600);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0600);
            pid_t pid = 0;
            if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pids_.push_back(pid);
            posix_spawn_file_actions_destroy(&actions);
        }
    }
    ~Engines() {
        for (pid_t pid : pids_) ::kill(pid, SIGTERM);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    const std::vector<pid_t>& pids() const { return pids_; }
    // Engines that have ended (they should not).
    int ended() const {
        int count = 0;
        for (pid_t pid : pids_) count += ::waitpid(pid, nullptr, WNOHANG) == pid;
        return count;
    }

private:
    std::vector<pid_t> pids_;
};

// The time a process's live threads have spent on a core, in seconds, to
// the nanosecond: an idle engine's share of a tick would be sampled, not measured.
double onCpuSeconds(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        long long ns = 0;
        if (in >> ns) seconds += static_cast<double>(ns) / 1e9;
    }
    return seconds;
}

struct Usage {
    double broker = 0, engines = 0, bench = 0;
};
Usage usageNow(pid_t broker, const std::vector<pid_t>& engines) {
    Usage usage{cpuSeconds(broker), 0, cpuSeconds(::getpid())};
    for (pid_t pid : engines) usage.engines += onCpuSeconds(pid);
    return usage;
}

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

struct Summary {
    double median = 0, p99 = 0, max = 0;
    std::size_t count = 0;
};
Summary summarize(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
    };
    return {at(0.5), at(0.99), values.back(), values.size()};
}

bool parseArgs(int argc, char** argv, Options& options, int& status) {
    constexpr const char* usage =
        "usage: bench_broker [--apps N] [--hangs N] [--burst N] [--idle-seconds S] [--heartbeats broker|channel]\n"
        "                    [--reference-apps N]\n";
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "bench_broker", usage, std::cout)) {
        status = 0;
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--heartbeats" &&
            (std::string(argv[i + 1]) == "broker" || std::string(argv[i + 1]) == "channel")) {
            options.beatThroughBroker = std::string(argv[++i]) == "broker";
            continue;
        }
        int* value = arg == "--apps"           ? &options.apps
                     : arg == "--hangs"        ? &options.hangs
                     : arg == "--burst"        ? &options.burst
                     : arg == "--idle-seconds" ? &options.idleSeconds
                     : arg == "--reference-apps" ? &options.referenceApps
                                               : nullptr;
        if (value && i + 1 < argc) {
            *value = std::max(0, std::atoi(argv[++i]));
            continue;
        }
        std::cerr << usage;
        status = 2;
        return false;
    }
    options.apps = std::clamp(options.apps, 1, 9999);
    options.hangs = std::min(options.hangs, options.apps);
    options.burst = std::min(options.burst, options.apps - options.hangs);
    return true;
}

void printLatency(const char* what, const Summary& broker, const Summary& channel, std::size_t expected) {
    std::printf("  %-22s %5zu/%-5zu %9.1f %9.1f %9.1f   %5zu/%-5zu %9.1f %9.1f %9.1f\n", what, broker.count, expected,
                broker.median, broker.p99, broker.max, channel.count, expected, channel.median, channel.p99,
                channel.max);
}

// One installation: its broker, its engines, the bench's clients, and the
// heartbeats that keep every application alive until it is told to stop.
class Fleet {
public:
    explicit Fleet(const Options& options)
        : options_(options), apps_(static_cast<std::size_t>(options.apps) + 1),
          client_(startBroker(), apps_, BrokerClient::Role::Beats),
          watch_(broker_->port(), apps_, BrokerClient::Role::Watch), sender_(site_.runtime()) {}
    ~Fleet() { stopBeating(); }

    // The engines started and connected, every application watched; false when they were not.
    bool start() {
        std::printf("bench_broker: %d applications, %d engines, unstable time %u ms, heartbeats every %lld ms %s\n",
                    options_.apps, options_.apps, kUnstableMs, static_cast<long long>(kBeatEvery.count()),
                    options_.beatThroughBroker ? "through the broker" : "on the local channel");
        const auto startedAt = Clock::now();
        engines_.emplace(site_.pingra(), options_.apps, site_.dir.file("engines.out"));
        if (!tolvar::testing::waitFor([&] { return countState(1) == options_.apps; }, 120s)) {
            std::cerr << "bench_broker: only " << countState(1) << " engines connected to the broker\n";
            return false;
        }
        startSeconds = std::chrono::duration<double>(Clock::now() - startedAt).count();
        beats_ = std::thread([this] { beatAll(); });
        if (!tolvar::testing::waitFor([&] { return countState(2) == options_.apps; }, 60s)) {
            std::cerr << "bench_broker: only " << countState(2) << " engines saw heartbeats\n";
            return false;
        }
        return true;
    }

    // The hangs to come: spread over the applications and over time, then a burst.
    void sample() {
        for (int i = 0; i < options_.hangs; ++i) spread.push_back(1 + i * options_.apps / std::max(1, options_.hangs));
        for (int id = 1; id <= options_.apps && static_cast<int>(burst.size()) < options_.burst; ++id)
            if (std::find(spread.begin(), spread.end(), id) == spread.end()) burst.push_back(id);
        sampled = spread;
        sampled.insert(sampled.end(), burst.begin(), burst.end());
        channel_.emplace(sampled, site_.runtime(), apps_);
    }

    // Everything alive, heartbeats flowing: the engines' CPU, all told and per heartbeat.
    void measureIdle(Result& result) {
        std::this_thread::sleep_for(2s);
        idleFrom = usage();
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(options_.idleSeconds));
        idleTo = usage();
        idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
        const double beatsTaken = idleSeconds * options_.apps * (1000.0 / static_cast<double>(kBeatEvery.count()));
        result.idleEngineShare = 100.0 * (idleTo.engines - idleFrom.engines) / idleSeconds;
        result.cpuPerBeatUs = 1e6 * (idleTo.engines - idleFrom.engines) / beatsTaken;
    }

    // One hang every 100 ms, then the burst after the last of them has come due; then the memory.
    void measureHangs(Result& result) {
        hangFrom = usage();
        const auto hangStart = Clock::now();
        for (int id : spread) {
            {
                std::lock_guard lock(beatLock_);
                apps_[static_cast<std::size_t>(id)].stopped = true;
            }
            std::this_thread::sleep_for(100ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kUnstableMs) + 1s);
        {
            // One last heartbeat for them all at the same moment, so that they fall due together.
            std::lock_guard lock(beatLock_);
            for (int id : burst) beat(id);
            for (int id : burst) apps_[static_cast<std::size_t>(id)].stopped = true;
        }
        tolvar::testing::waitFor([&] { return allSeen(); }, std::chrono::milliseconds(kUnstableMs) + 20s);
        hangTo = usage();
        hangSeconds = std::chrono::duration<double>(Clock::now() - hangStart).count();

        for (pid_t pid : engines_->pids()) {
            engineRss += memoryKb(pid, "status", "VmRSS:");
            enginePss += memoryKb(pid, "smaps_rollup", "Pss:");
        }
        brokerRss = memoryKb(broker_->pid(), "status", "VmRSS:");
        stopBeating();

        // Wrongly hung: applications whose heartbeats never stopped.
        result.falseHangs = static_cast<long>(std::count_if(
            apps_.begin() + 1, apps_.end(), [](const AppTimes& app) { return !app.stopped && app.state == 3; }));
        result.pssKbEach = enginePss / options_.apps;
        result.allSeen = allSeen();
        result.p99 = std::max(lateness(sampled, &AppTimes::brokerNotice).p99,
                              lateness(sampled, &AppTimes::channelNotice).p99);
    }

    void stopBeating() {
        beating_ = false;
        if (beats_.joinable()) beats_.join();
    }

    // From the heartbeat's deadline to the notice, for the hangs of ids.
    Summary lateness(const std::vector<int>& ids, std::atomic<std::int64_t> AppTimes::*field) const {
        std::vector<double> values;
        for (int id : ids) {
            const AppTimes& app = apps_[static_cast<std::size_t>(id)];
            if (const std::int64_t at = (app.*field).load()) values.push_back(ms(at - app.lastBeat) - kUnstableMs);
        }
        return summarize(values);
    }
    int enginesEnded() const { return engines_ ? engines_->ended() : 0; }

    std::vector<int> spread, burst, sampled;
    double startSeconds = 0, idleSeconds = 0, hangSeconds = 0;
    Usage idleFrom, idleTo, hangFrom, hangTo;
    long engineRss = 0, enginePss = 0, brokerRss = 0;

private:
    int startBroker() {
        broker_.emplace();
        site_.setRegistry("MqttUrl", broker_->url());
        site_.setRegistry("MachineName", kMachine);
        std::vector<mt::AppSpec> specs;
        for (int id = 1; id <= options_.apps; ++id) {
            mt::AppSpec spec;
            spec.id = id;
            spec.logFolder = site_.logFolder();
            specs.push_back(spec);
        }
        site_.writeSettings(specs);
        return broker_->port();
    }
    long countState(int atLeast) const {
        return std::count_if(apps_.begin() + 1, apps_.end(), [&](const AppTimes& app) { return app.state >= atLeast; });
    }
    Usage usage() const { return usageNow(broker_->pid(), engines_->pids()); }
    bool allSeen() const {
        return std::all_of(sampled.begin(), sampled.end(), [&](int id) {
            const AppTimes& app = apps_[static_cast<std::size_t>(id)];
            return app.brokerNotice && app.channelNotice;
        });
    }
    // Stamped before sending, under the lock that stopping takes: an engine
    // cannot count a heartbeat earlier than its stamp.
    void beat(int id) {
        apps_[static_cast<std::size_t>(id)].lastBeat = nowNs();
        if (options_.beatThroughBroker)
            client_.beat(id, alive_);
        else
            sender_.send(notifyId(id), tolvar::channel::alive(false, kUnstableMs, 0));
    }
    // Heartbeats, spread evenly over each period, until an application's stop.
    void beatAll() {
        auto next = Clock::now();
        const auto step = std::chrono::duration_cast<Clock::duration>(kBeatEvery) / options_.apps;
        while (beating_) {
            for (int id = 1; id <= options_.apps && beating_; ++id) {
                {
                    std::lock_guard lock(beatLock_);
                    if (!apps_[static_cast<std::size_t>(id)].stopped) beat(id);
                }
                next += step;
                std::this_thread::sleep_until(next);
            }
        }
    }

    const Options& options_;
    mt::Installation site_;
    std::optional<tolvar::testing::MqttBroker> broker_;
    std::vector<AppTimes> apps_;
    BrokerClient client_;
    BrokerClient watch_;
    tolvar::channel::Sender sender_;
    const std::string alive_ = tolvar::channel::encode(tolvar::channel::alive(false, kUnstableMs, 0));
    std::optional<Engines> engines_;
    std::mutex beatLock_;
    std::atomic<bool> beating_{true};
    std::thread beats_;
    std::optional<ChannelWatch> channel_;
};

void printRun(const Fleet& fleet, const Options& options, const Result& result) {
    std::printf("  all engines connected in %.1f s; %d ended early; %ld applications wrongly hung\n", fleet.startSeconds,
                fleet.enginesEnded(), result.falseHangs);
    std::printf("\nFrom a hang's deadline (last heartbeat + %u ms) to its coded notice, ms:\n", kUnstableMs);
    std::printf("  %-22s %11s %9s %9s %9s   %11s %9s %9s %9s\n", "", "broker", "median", "p99", "max", "channel",
                "median", "p99", "max");
    const auto row = [&](const char* what, const std::vector<int>& ids) {
        printLatency(what, fleet.lateness(ids, &AppTimes::brokerNotice), fleet.lateness(ids, &AppTimes::channelNotice),
                     ids.size());
    };
    row("spread (1 per 100 ms)", fleet.spread);
    row("burst (all at once)", fleet.burst);
    row("all", fleet.sampled);

    const auto cpuRow = [](const char* what, double seconds, double used) {
        std::printf("  %-30s %8.2f s  %7.2f %% of one core\n", what, used, 100.0 * used / seconds);
    };
    const auto cpuRows = [&](double seconds, const Usage& from, const Usage& to) {
        cpuRow("broker (mosquitto)", seconds, to.broker - from.broker);
        cpuRow("all engines", seconds, to.engines - from.engines);
        cpuRow("bench (heartbeats, clients)", seconds, to.bench - from.bench);
    };
    std::printf("\nCPU (engines: time on a core; broker and bench: utime + stime), idle %.0f s:\n", fleet.idleSeconds);
    cpuRows(fleet.idleSeconds, fleet.idleFrom, fleet.idleTo);
    std::printf("  %-30s %8.1f us of the engines' CPU each\n", "per heartbeat", result.cpuPerBeatUs);
    std::printf("CPU, hang phase %.1f s:\n", fleet.hangSeconds);
    cpuRows(fleet.hangSeconds, fleet.hangFrom, fleet.hangTo);
    std::printf(
        "Memory: broker RSS %ld kB; engines RSS %ld kB each (shared pages in each), PSS %ld kB in all, %ld kB each\n",
        fleet.brokerRss, fleet.engineRss / options.apps, fleet.enginePss, result.pssKbEach);
}

// One installation, its engines and its broker, measured; false when it could not run.
bool measure(const Options& options, Result& result) {
    Fleet fleet(options);
    if (!fleet.start()) return false;
    fleet.sample();
    fleet.measureIdle(result);
    if (options.idleOnly) {
        std::printf("  idle %.0f s: all engines %.2f %% of one core, %.1f us of CPU per heartbeat\n", fleet.idleSeconds,
                    result.idleEngineShare, result.cpuPerBeatUs);
        return true;
    }
    fleet.measureHangs(result);
    printRun(fleet, options, result);
    return true;
}

void aim(const char* what, bool met, const std::string& measured) {
    std::printf("  %-52s %-24s %s\n", what, measured.c_str(), met ? "met" : "MISSED");
    tolvar::bench::judgeAim(met, "%s: %s", what, measured.c_str());
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The process as an installation runs its engines: the run-time folder in
// memory, a descriptor per connection, changes told by the supervisor.
void setUpProcess() {
    // An installation's run-time folder is in memory (/run): so is the bench's temporary one, unless told otherwise.
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    // The broker holds a connection per engine, the bench a listener per sampled application.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    // The machine's supervisor follows the settings and the store for all its
    // engines; an engine left to follow them itself wakes at every write of the
    // store's folder, the history's of every other engine included.
    ::setenv(tolvar::kChangesToldVariable, "1", 1);
}

// The idle cost at fewer applications, for the cost of a heartbeat beside it.
std::optional<Result> measureReference(const Options& options) {
    if (options.referenceApps <= 0 || options.referenceApps >= options.apps) return std::nullopt;
    Options small = options;
    small.apps = options.referenceApps;
    small.idleOnly = true;
    small.hangs = small.burst = 0;
    std::printf("Reference run:\n");
    std::optional<Result> reference;
    if (Result measured; measure(small, measured)) reference = measured;
    std::printf("\n");
    return reference;
}

void reportAims(const Options& options, const Result& result, const std::optional<Result>& reference) {
    std::printf("\nAims at %d applications:\n", options.apps);
    aim("no application wrongly hung", result.falseHangs == 0 && result.allSeen,
        std::to_string(result.falseHangs) + (result.allSeen ? "" : " (notices missing)"));
    aim("p99 deadline to notice <= 50 ms (broker and channel)", result.p99 <= 50, format("%.1f ms", result.p99));
    aim("all engines <= 10 % of one core while heartbeats come", result.idleEngineShare <= 10,
        format("%.2f %%", result.idleEngineShare));
    if (reference) {
        const double ratio = result.cpuPerBeatUs / std::max(reference->cpuPerBeatUs, 1e-9);
        aim(("CPU per heartbeat <= 1.2 x that at " + std::to_string(options.referenceApps) + " applications").c_str(),
            ratio <= 1.2,
            format("%.2f x", ratio) + format(" (%.1f us", result.cpuPerBeatUs) +
                format(" vs %.1f us)", reference->cpuPerBeatUs));
    }
    aim("memory per engine (PSS) <= 3 MB", result.pssKbEach <= 3 * 1024, std::to_string(result.pssKbEach) + " kB");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = 0; !parseArgs(argc, argv, options, status)) return status;
    if (!tolvar::testing::mosquittoInstalled()) {
        std::cerr << "bench_broker: " << tolvar::testing::kMosquittoProgram << " is missing\n";
        return 1;
    }
    setUpProcess();
    const std::optional<Result> reference = measureReference(options);
    Result result;
    if (!measure(options, result)) return 1;
    reportAims(options, result, reference);
    return 0;
}
