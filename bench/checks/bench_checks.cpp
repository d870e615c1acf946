// bench_checks: what it costs the engines to check their applications
// themselves. Starts 1 000 engines (each application its own, as installed)
// that check an nginx serving a static page over HTTP once a second each,
// and measures over a window:
//  - the CPU time of all engines together, beside nginx's for the same
//    requests (the peer, in the same run);
//  - the checks made, beside the ones due, and the checks that started more
//    than their interval late (each engine journals those);
//  - the engines' memory.
// Aims: all engines within 20 % of one core; no check late by more than its interval.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "bench/aim.h"
#include "bench/process_usage.h"
#include "channel/engine_status.h"
#include "platform/program_version.h"
#include "platform/reload_cause.h"
#include "settings/notify_id.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/static_web_server.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace mt = tolvar::monitor::testing;

namespace {

struct Options {
    int apps = 1000, seconds = 60;
};

bool parseArgs(int argc, char** argv, Options& options, int& status) {
    constexpr const char* usage = "usage: bench_checks [--apps N] [--seconds S]\n";
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "bench_checks", usage, std::cout)) {
        status = 0;
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* value = arg == "--apps" ? &options.apps : arg == "--seconds" ? &options.seconds : nullptr;
        if (value && i + 1 < argc) {
            *value = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        std::cerr << usage;
        status = 2;
        return false;
    }
    return true;
}

// nginx's master and its workers.
std::vector<pid_t> withChildren(pid_t pid) {
    std::vector<pid_t> pids{pid};
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; in >> child;) pids.push_back(child);
    return pids;
}

double cpuOf(const std::vector<pid_t>& pids) {
    double seconds = 0;
    for (pid_t pid : pids) seconds += tolvar::bench::cpuSeconds(pid);
    return seconds;
}

// The checks every engine counted so far, as their status files say (written with every fifth second's success).
std::uint64_t checksCounted(const mt::Installation& site, int apps, int& reporting) {
    std::uint64_t checks = 0;
    reporting = 0;
    for (int id = 1; id <= apps; ++id) {
        const auto state = tolvar::channel::readEngineStatus(site.runtime(), tolvar::settings::GetNotifyId(id));
        if (!state || !state->checks) continue;
        checks += state->checks->count;
        ++reporting;
    }
    return checks;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = 0; !parseArgs(argc, argv, options, status)) return status;
    if (!tolvar::testing::StaticWebServer::installed()) {
        std::cerr << "bench_checks: nginx is not installed\n";
        return 1;
    }
    tolvar::testing::TempDir root;
    tolvar::testing::writeBytes(root.file("index.html"), "<html><body><p>shop OK</p></body></html>\n");
    tolvar::testing::StaticWebServer peer(root.path());
    if (!peer.ready()) {
        std::cerr << "bench_checks: nginx did not start\n";
        return 1;
    }
    mt::Installation site;
    std::vector<mt::AppSpec> specs;
    for (int id = 1; id <= options.apps; ++id) {
        mt::AppSpec spec;
        spec.id = id;
        spec.logFolder = site.logFolder();
        spec.checkXml = "<Check><Kind>1</Kind><Url>" + peer.url("/index.html") +
                        "</Url><Keyword>shop OK</Keyword><Timeout>1</Timeout><Interval>1</Interval><Unstable>30</Unstable></Check>";
        specs.push_back(spec);
    }
    site.writeSettings(specs);

    // As under the machine's supervisor, which tells the engines of changes: otherwise each engine would read
    // the registry again at every other one's start.
    ::setenv(tolvar::kChangesToldVariable, "1", 1);
    for (int id = 1; id <= options.apps; ++id) site.pingraRun({"-i", std::to_string(id)});
    std::vector<pid_t> engines;
    for (int id = 1; id <= options.apps; ++id) {
        site.manager.start(tolvar::settings::GetNotifyId(id));
        engines.push_back(site.pidOf(tolvar::settings::GetNotifyId(id)));
    }
    int reporting = 0;
    const auto warmUpEnd = Clock::now() + 180s;
    while (checksCounted(site, options.apps, reporting), reporting < options.apps && Clock::now() < warmUpEnd)
        std::this_thread::sleep_for(1s);
    std::printf("%d engines checking %s once a second each (%d reporting after the warm-up)\n", options.apps,
                peer.url("/index.html").c_str(), reporting);

    const auto nginx = withChildren(peer.pid());
    const std::string journalBefore = site.journal();
    const std::uint64_t checksBefore = checksCounted(site, options.apps, reporting);
    const double enginesBefore = cpuOf(engines), nginxBefore = cpuOf(nginx);
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    const double enginesCpu = cpuOf(engines) - enginesBefore, nginxCpu = cpuOf(nginx) - nginxBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::uint64_t checksAfter = checksCounted(site, options.apps, reporting);
    long rss = 0, pss = 0;
    for (pid_t pid : engines) {
        rss += tolvar::bench::memoryKb(pid, "status", "VmRSS:");
        pss += tolvar::bench::memoryKb(pid, "smaps_rollup", "Pss:");
    }
    const std::string journal = site.journal();
    const int late = countOf(journal, "確認が間隔より遅れて始まりました") - countOf(journalBefore, "確認が間隔より遅れて始まりました");
    const int failed = countOf(journal, "確認に失敗しました");
    const int hangs = countOf(journal, "ﾄﾙﾊﾞｰを検出しました");
    for (int id = 1; id <= options.apps; ++id) site.manager.stop(tolvar::settings::GetNotifyId(id));

    const double enginesPercent = 100.0 * enginesCpu / seconds, nginxPercent = 100.0 * nginxCpu / seconds;
    const double due = options.apps * seconds;
    std::printf("Over %.0f s:\n", seconds);
    std::printf("  CPU of all engines together         %.1f %% of one core (%.2f s)   (aim: < 20 %%)\n", enginesPercent,
                enginesCpu);
    std::printf("  CPU of nginx (peer, same requests)  %.1f %% of one core (%.2f s)\n", nginxPercent, nginxCpu);
    std::printf("  engine CPU per check                %.1f us   nginx CPU per request %.1f us\n",
                1e6 * enginesCpu / due, 1e6 * nginxCpu / due);
    std::printf("  checks counted                      %llu of %.0f due (status files lag up to 5 s)\n",
                static_cast<unsigned long long>(checksAfter - checksBefore), due);
    std::printf("  journal: late starts %d, failures %d, hangs %d\n", late, failed, hangs);
    std::printf("  resident memory (RSS)               %ld kB per engine, shared pages counted in each\n",
                rss / options.apps);
    std::printf("  proportional memory (PSS)           %ld kB in all, %ld kB per engine\n", pss, pss / options.apps);
    tolvar::bench::judgeAim(enginesPercent < 20, "CPU of %d engines checking once a second %.1f %% of one core < 20 %%",
                            options.apps, enginesPercent);
    tolvar::bench::judgeAim(late == 0 && failed == 0, "checks started more than their interval late: %d (failures %d) == 0",
                            late, failed);
    return 0;
}
