// bench_boot: a machine starting with many automatic monitoring services. A
// temporary installation with N applications, each an automatic engine
// service; the supervisor starts, and the time runs from its start to the
// moment every engine has taken a heartbeat (the bench sends each one an
// alive heartbeat on the notice channel until its status file reads
// "watching"). Meanwhile a client asks the supervisor for the list of services
// as `tolvar-sc list` does, again and again: how soon it first answers and how
// long each answer takes during the boot. Then the keepers of the idle
// services: their CPU over a quiet while.
// The run-time folder is in memory (/dev/shm) as /run is on a machine.
// Aims: every engine watching within 2 s at 100 services and 15 s at 1 000;
// each list answered within 100 ms during the boot; idle keepers use no CPU.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "bench/aim.h"
#include "bench/process_usage.h"
#include "channel/engine_status.h"
#include "platform/program_version.h"
#include "services/supervisor_client.h"
#include "settings/notify_id.h"
#include "tests/support/engine_fixture.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace mt = tolvar::monitor::testing;

namespace {

constexpr std::uint32_t kUnstableMs = 60000;  // no hang during the measure
constexpr auto kHeartbeatRound = 50ms;

// CPU of the children a process has reaped: the supervisor's boot process.
double reapedChildrenCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(std::min(text.size(), text.rfind(')') + 2)));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 17 && rest >> field; ++i)
        if (i >= 16) ticks += std::stoll(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct ListTimes {
    double firstAnswer = -1;  // s after the supervisor's start
    std::vector<double> answersMs;  // each answer during the boot
};

struct Result {
    int services = 0;
    double allWatching = -1;  // s after the supervisor's start; -1: not all within the bound
    int watching = 0;
    ListTimes list;
    std::vector<double> idleListMs;  // each answer once every engine runs
    double idleListCpuMs = 0;  // the supervisor's CPU for one of them
    double keeperIdlePercent = 0;
    double supervisorBootCpu = 0;
    double enginesBootCpu = 0;
    std::string supervisorSays;  // its own line on the boot
    double stopSeconds = 0;
    double loadBefore = -1;  // the machine's 1-minute load average before the boot
};

// The run-time folder in memory, as /run is on a machine: file creation and
// listing there cost what they cost in production, not what a disk makes of them.
struct MemoryFolder {
    explicit MemoryFolder(std::filesystem::path fallback) : path(std::move(fallback)) {
        char pattern[] = "/dev/shm/tolvar-bench-boot-XXXXXX";
        if (::mkdtemp(pattern)) {
            path = pattern;
            owned = true;
        }
    }
    ~MemoryFolder() {
        std::error_code ignored;
        if (owned) std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
    bool owned = false;
};

pid_t startSupervisor(const std::string& state, const std::string& runtime, const std::string& log) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();  // a session of its own, as the boot unit gives it, not the bench's
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(fd, 2);
        ::execl(TOLVAR_SUPERVISOR_PROGRAM, TOLVAR_SUPERVISOR_PROGRAM, "--state", state.c_str(), "--runtime",
                runtime.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

Result bootOnce(int services) {
    Result result;
    result.services = services;
    mt::Installation site;
    std::vector<mt::AppSpec> specs;
    for (int id = 1; id <= services; ++id) {
        mt::AppSpec spec;
        spec.id = id;
        spec.logFolder = site.logFolder() + "/";
        specs.push_back(spec);
        site.manager.create(tolvar::settings::GetNotifyId(id), {site.pingra(), "--service", std::to_string(id)}, {},
                            tolvar::services::StartType::Automatic);
    }
    site.writeSettings(specs);
    const std::string state = (site.dir.path() / "registry").string();
    const MemoryFolder memory(site.runtime());
    const std::filesystem::path& runtime = memory.path;
    ::setenv("TOLVAR_RUNTIME_DIR", runtime.c_str(), 1);  // the engines inherit it from the supervisor

    ::getloadavg(&result.loadBefore, 1);
    const auto started = Clock::now();
    const pid_t supervisor = startSupervisor(state, runtime.string(), site.dir.file("supervisor.log"));

    // The list, asked as tolvar-sc asks it, while the engines come up.
    std::atomic<bool> booting{true};
    std::thread lister([&] {
        tolvar::services::SupervisorClient client(runtime / "supervisor.sock");
        while (booting) {
            const auto asked = Clock::now();
            try {
                client.queryAll();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
                if (result.list.firstAnswer < 0) result.list.firstAnswer = secondsSince(started);
                result.list.answersMs.push_back(ms);
            } catch (const tolvar::services::ServiceError&) {
            }
            std::this_thread::sleep_for(20ms);
        }
    });

    // Heartbeats to every engine not yet seen watching, until all are. The
    // applications' stand-in runs below the list's client, which shares this
    // process with it (a real tolvar-sc is a process of its own): the list's
    // times are the supervisor's answers, not this loop's turns.
    std::thread([&] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        tolvar::channel::Sender sender(runtime);
        std::vector<bool> watching(static_cast<std::size_t>(services) + 1, false);
        const auto bound = 30s + std::chrono::milliseconds(services * 60);
        while (result.watching < services && Clock::now() - started < bound) {
            for (int id = 1; id <= services; ++id) {
                if (watching[static_cast<std::size_t>(id)]) continue;
                const std::string name = tolvar::settings::GetNotifyId(id);
                const auto status = tolvar::channel::readEngineStatus(runtime, name);
                if (status && status->state == tolvar::channel::EngineRunState::Watching) {
                    watching[static_cast<std::size_t>(id)] = true;
                    ++result.watching;
                    continue;
                }
                if (status) sender.send(name, tolvar::channel::alive(false, kUnstableMs, 0));
            }
            if (result.watching < services) std::this_thread::sleep_for(kHeartbeatRound);
        }
    }).join();
    if (result.watching == services) result.allWatching = secondsSince(started);
    result.supervisorBootCpu = tolvar::bench::cpuSeconds(supervisor) + reapedChildrenCpuSeconds(supervisor);
    for (const auto& [name, status] : site.manager.queryAll())
        if (status.pid > 0) result.enginesBootCpu += tolvar::bench::cpuSeconds(status.pid);
    // The boot logs its own line once its last start has settled, which may
    // come a little after the engines take heartbeats.
    std::string log;
    tolvar::testing::waitFor([&] {
        log = tolvar::testing::readBytes(site.dir.file("supervisor.log"));
        return log.find("automatic services in ") != std::string::npos;
    }, std::chrono::seconds(10));
    if (const auto at = log.find("automatic services in "); at != std::string::npos)
        result.supervisorSays = log.substr(log.rfind("started ", at), log.find('\n', at) - log.rfind("started ", at));
    booting = false;
    lister.join();

    // The list once the boot is over, the supervisor's own cost of it.
    {
        tolvar::services::SupervisorClient client(runtime / "supervisor.sock");
        const double cpuBefore = tolvar::bench::cpuSeconds(supervisor);
        for (int i = 0; i < 20; ++i) {
            const auto asked = Clock::now();
            try {
                client.queryAll();
                result.idleListMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            } catch (const tolvar::services::ServiceError&) {
            }
        }
        if (!result.idleListMs.empty())
            result.idleListCpuMs = 1000.0 * (tolvar::bench::cpuSeconds(supervisor) - cpuBefore) /
                                   static_cast<double>(result.idleListMs.size());
        std::sort(result.idleListMs.begin(), result.idleListMs.end());
    }

    // The keepers of idle services, over a quiet while.
    std::vector<pid_t> keepers;
    for (const auto& [name, status] : site.manager.queryAll())
        if (status.keeperPid > 0) keepers.push_back(status.keeperPid);
    const auto keeperCpu = [&] {
        double sum = 0;
        for (pid_t pid : keepers) sum += tolvar::bench::cpuSeconds(pid);
        return sum;
    };
    const double before = keeperCpu();
    const auto quietFrom = Clock::now();
    std::this_thread::sleep_for(10s);
    result.keeperIdlePercent = 100.0 * (keeperCpu() - before) / secondsSince(quietFrom);

    const auto stopping = Clock::now();
    ::kill(supervisor, SIGTERM);
    ::waitpid(supervisor, nullptr, 0);
    result.stopSeconds = secondsSince(stopping);
    return result;
}

void report(const Result& r, double aimSeconds) {
    std::vector<double> answers = r.list.answersMs;
    std::sort(answers.begin(), answers.end());
    const double median = answers.empty() ? -1 : answers[answers.size() / 2];
    const double p90 = answers.empty() ? -1 : answers[answers.size() * 9 / 10];
    const double worst = answers.empty() ? -1 : answers.back();
    const bool bootMet = r.allWatching >= 0 && r.allWatching <= aimSeconds;
    const bool listMet = worst >= 0 && worst <= 100;
    std::printf("%d automatic services (load average before: %.2f):\n", r.services, r.loadBefore);
    if (r.allWatching >= 0) {
        std::printf("  every engine taking heartbeats   %8.2f s after the supervisor's start   (aim: at most %.0f s) %s\n",
                    r.allWatching, aimSeconds, bootMet ? "met" : "MISSED");
        tolvar::bench::judgeAim(bootMet, "%d services: every engine taking heartbeats %.2f s after the start <= %.0f s",
                                r.services, r.allWatching, aimSeconds);
    } else {
        std::printf("  only %d of %d engines took heartbeats                                     (aim: all within %.0f s) MISSED\n",
                    r.watching, r.services, aimSeconds);
        tolvar::bench::judgeAim(false, "%d services: every engine taking heartbeats within %.0f s, only %d of them did",
                                r.services, aimSeconds, r.watching);
    }
    std::printf("  list first answered              %8.3f s after the supervisor's start\n", r.list.firstAnswer);
    std::printf("  list during the boot, %4zu asked: median %.1f ms, p90 %.1f ms, worst %.1f ms   (aim: at most 100 ms) %s\n",
                answers.size(), median, p90, worst, listMet ? "met" : "MISSED");
    tolvar::bench::judgeAim(listMet, "%d services: each list during the boot within 100 ms, worst of %zu %.1f ms",
                            r.services, answers.size(), worst);
    if (!r.idleListMs.empty())
        std::printf("  list once all run, %zu asked: median %.1f ms, worst %.1f ms; the supervisor's CPU %.1f ms each\n",
                    r.idleListMs.size(), r.idleListMs[r.idleListMs.size() / 2], r.idleListMs.back(), r.idleListCpuMs);
    std::printf("  the supervisor: \"%s\"\n", r.supervisorSays.c_str());
    std::printf("  CPU during the boot: supervisor (its boot process once ended included) %.2f s, engines %.2f s (%.1f ms each)\n", r.supervisorBootCpu,
                r.enginesBootCpu, 1000.0 * r.enginesBootCpu / r.services);
    std::printf("  idle keepers, all together       %8.3f %% of one core\n", r.keeperIdlePercent);
    std::printf("  stopping everything              %8.2f s\n", r.stopSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: bench_boot [--services N]...   (default: 100, then 1000)\n";
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "bench_boot", kUsage, std::cout)) return 0;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--services" && i + 1 < argc) {
            sizes.push_back(std::clamp(std::atoi(argv[++i]), 1, 9999));
            continue;
        }
        std::cerr << kUsage;
        return 2;
    }
    if (sizes.empty()) sizes = {100, 1000};
    // The supervisor and the bench hold a few descriptors per service.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    for (int services : sizes) report(bootOnce(services), services <= 100 ? 2.0 : 15.0);
    return 0;
}
