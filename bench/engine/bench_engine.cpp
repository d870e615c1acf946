// bench_engine: how late the engine notices a hang and how much it costs
// while nothing happens. Starts Pingra through the service supervisor in a
// temporary installation with a real SMTP server (aiosmtpd), then
//  1. for several hangs: the time from the last heartbeat to the coded notice
//     and to the no-response mail's arrival, beside the unstable time;
//  2. 100 applications watched and idle for a minute: the engines' CPU time
//     and resident memory.
// Aims: detection within 100 ms of the unstable time; idle CPU under 0.1 %.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "bench/aim.h"
#include "bench/process_usage.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/engine_fixture.h"
#include "platform/program_version.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace mt = tolvar::monitor::testing;

namespace {

constexpr std::uint32_t kUnstableMs = 1500;

std::string notifyId(int id) {
    char name[32];
    std::snprintf(name, sizeof name, "TOLVARAPP%04d", id);
    return name;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void printRow(const char* what, std::vector<double> values, const char* aim) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    std::printf("  %-34s min %7.1f  median %7.1f  max %7.1f  mean %7.1f ms   %s\n", what, values.front(),
                values[values.size() / 2], values.back(), sum / values.size(), aim);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: bench_engine [--hangs N] [--apps N] [--idle-seconds S]\n";
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "bench_engine", kUsage, std::cout)) return 0;
    int hangs = 5, apps = 100, idleSeconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && (arg == "--hangs" || arg == "--apps" || arg == "--idle-seconds")) {
            const int value = std::atoi(argv[++i]);
            (arg == "--hangs" ? hangs : arg == "--apps" ? apps : idleSeconds) = std::max(1, value);
            continue;
        }
        std::cerr << kUsage;
        return 2;
    }

    mt::Installation site;
    tolvar::testing::SmtpTestServer smtp(MAIL_TEST_SCRIPTS);
    site.setRegistry("SmtpIp", "127.0.0.1");
    site.setRegistry("SmtpPort", std::to_string(smtp.port()));
    site.setRegistry("AdminMail", "admin@example.com");
    std::vector<mt::AppSpec> specs;
    for (int id = 1; id <= apps; ++id) {
        mt::AppSpec spec;
        spec.id = id;
        spec.logFolder = site.logFolder();
        spec.recipients = {{"ops@example.com", "100"}};
        specs.push_back(spec);
    }
    site.writeSettings(specs);

    tolvar::channel::Sender sender(site.runtime());
    // 1. Lateness of detection and of the mail, on application 1.
    {
        const std::string name = notifyId(1);
        if (!site.pingraRun({"-i", "1"}).succeeded()) return 1;
        tolvar::channel::Listener listener(name, site.runtime());
        site.manager.start(name);
        std::this_thread::sleep_for(300ms);
        std::vector<double> notice, mail;
        for (int round = 0; round < hangs; ++round) {
            Clock::time_point last;
            for (int i = 0; i < 5; ++i) {
                last = Clock::now();
                sender.send(name, tolvar::channel::alive(false, kUnstableMs, 0));
                std::this_thread::sleep_for(100ms);
            }
            const int mailsBefore = smtp.messageCount();
            std::optional<tolvar::channel::Message> coded;
            while ((coded = listener.receiveFor(5s)) && coded->kind != tolvar::channel::MessageKind::CodedNotice) {
            }
            if (!coded) {
                std::cerr << "bench_engine: no coded notice\n";
                return 1;
            }
            notice.push_back(ms(Clock::now() - last) - kUnstableMs);
            while (smtp.messageCount() == mailsBefore && Clock::now() - last < 20s) std::this_thread::sleep_for(1ms);
            mail.push_back(ms(Clock::now() - last) - kUnstableMs);
            // Recover before the next round.
            sender.send(name, tolvar::channel::alive(false, kUnstableMs, 0));
            std::this_thread::sleep_for(200ms);
            while (listener.receive()) {
            }
        }
        std::printf("Hang detection, unstable time %u ms, %d hangs (lateness beyond the unstable time):\n", kUnstableMs,
                    hangs);
        printRow("last heartbeat -> coded notice", notice, "(aim: < 100 ms)");
        const double latest = *std::max_element(notice.begin(), notice.end());
        tolvar::bench::judgeAim(latest < 100, "last heartbeat -> coded notice, latest of %d hangs %.1f ms < 100 ms",
                                hangs, latest);
        printRow("last heartbeat -> mail at server", mail, "(peer: the notice above)");
        site.manager.stop(name);
        tolvar::testing::waitFor([&] { return site.manager.query(name)->currentState == tolvar::ServiceState::Stopped; });
    }

    // 2. Idle: every application watched, long unstable time, nothing happening.
    std::vector<pid_t> pids;
    for (int id = 1; id <= apps; ++id) {
        const std::string name = notifyId(id);
        site.pingraRun({"-i", std::to_string(id)});
        site.manager.start(name);
        pids.push_back(site.pidOf(name));
    }
    std::this_thread::sleep_for(1s);
    for (int id = 1; id <= apps; ++id) sender.send(notifyId(id), tolvar::channel::alive(false, 3600000, 0));
    std::this_thread::sleep_for(1s);
    double cpuBefore = 0;
    for (pid_t pid : pids) cpuBefore += tolvar::bench::cpuSeconds(pid);
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    double cpuAfter = 0;
    long rss = 0, pss = 0;
    for (pid_t pid : pids) {
        cpuAfter += tolvar::bench::cpuSeconds(pid);
        rss += tolvar::bench::memoryKb(pid, "status", "VmRSS:");
        pss += tolvar::bench::memoryKb(pid, "smaps_rollup", "Pss:");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpuSeconds = cpuAfter - cpuBefore;
    std::printf("Idle, %d applications watched for %.0f s:\n", apps, seconds);
    const double cpuPercent = 100.0 * cpuSeconds / seconds;
    std::printf("  CPU of all engines together         %.3f %% of one core (%.2f s)   (aim: < 0.1 %%)\n", cpuPercent,
                cpuSeconds);
    tolvar::bench::judgeAim(cpuPercent < 0.1, "CPU of %d idle engines together %.3f %% of one core < 0.1 %%", apps,
                            cpuPercent);
    std::printf("  resident memory (RSS)               %ld kB per engine, shared pages counted in each\n", rss / apps);
    std::printf("  proportional memory (PSS)           %ld kB in all, %ld kB per engine\n", pss, pss / apps);
    for (int id = 1; id <= apps; ++id) site.manager.stop(notifyId(id));
    return 0;
}
