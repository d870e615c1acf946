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

// The unstable time sent with each heartbeat; lateness is reported as the time beyond it.
constexpr std::uint32_t kUnstableMs = 1500;

// e.g. 7 gives "TOLVARAPP0007"; ids above 9999 just get more digits, since the buffer has room.
std::string notifyId(int id) {
    char name[32];
    std::snprintf(name, sizeof name, "TOLVARAPP%04d", id);
    return name;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// values must hold at least one entry; the median is values[size/2], so for 5 values it is the
// third smallest and for an even count the upper of the middle two.
void printRow(const char* what, std::vector<double> values, const char* aim) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    std::printf("  %-34s min %7.1f  median %7.1f  max %7.1f  mean %7.1f ms   %s\n", what, values.front(),
                values[values.size() / 2], values.back(), sum / values.size(), aim);
}

struct Options {
    int hangs = 5, apps = 100, idleSeconds = 60;
};

// Returns false to stop the program, with status 0 after help or version and status 2 after an
// unknown option or an option that has no value.
bool parseArgs(int argc, char** argv, Options& options, int& status) {
    constexpr const char* usage = "usage: bench_engine [--hangs N] [--apps N] [--idle-seconds S]\n";
    if (tolvar::answeredHelpOrVersion({argv + 1, argv + argc}, "bench_engine", usage, std::cout)) {
        status = 0;
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* value = arg == "--hangs"          ? &options.hangs
                     : arg == "--apps"         ? &options.apps
                     : arg == "--idle-seconds" ? &options.idleSeconds
                                               : nullptr;
        // Each number is kept at least 1, so a non-numeric value, read as 0 by atoi, becomes 1.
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

// An installation whose applications all mail one recipient through a real SMTP server.
void setUpSite(mt::Installation& site, const tolvar::testing::SmtpTestServer& smtp, int apps) {
    site.setRegistry("SmtpIp", "127.0.0.1");
    site.setRegistry("SmtpPort", std::to_string(smtp.port()));
    site.setRegistry("AdminMail", "admin@example.com");
    // Every hang timed mails: none is held back as too soon after the one before.
    site.setRegistry("AlertQuietMinutes", "0");
    std::vector<mt::AppSpec> specs;
    // Ids run from 1 to apps and every application gets the same log folder and recipient; the
    // settings are written once for all of them.
    for (int id = 1; id <= apps; ++id) {
        mt::AppSpec spec;
        spec.id = id;
        spec.logFolder = site.logFolder();
        spec.recipients = {{"ops@example.com", "100"}};
        specs.push_back(spec);
    }
    site.writeSettings(specs);
}

struct Lateness {
    std::vector<double> notice, mail;  // ms beyond the unstable time
};

// Application 1 hangs and recovers, again and again; false when a notice never came.
bool measureHangs(mt::Installation& site, tolvar::testing::SmtpTestServer& smtp, int hangs, Lateness& lateness) {
    tolvar::channel::Sender sender(site.runtime());
    const std::string name = notifyId(1);
    // The run for application 1 has to succeed before its listener exists and its service starts,
    // else the measurement stops.
    if (!site.pingraRun({"-i", "1"}).succeeded()) return false;
    tolvar::channel::Listener listener(name, site.runtime());
    site.manager.start(name);
    // The started engine gets 300 ms before the first heartbeat.
    std::this_thread::sleep_for(300ms);
    for (int round = 0; round < hangs; ++round) {
        Clock::time_point last;
        // Five heartbeats 100 ms apart; `last` keeps the time of the final one, from which the
        // hang is timed.
        for (int i = 0; i < 5; ++i) {
            last = Clock::now();
            sender.send(name, tolvar::channel::alive(false, kUnstableMs, 0));
            std::this_thread::sleep_for(100ms);
        }
        const int mailsBefore = smtp.messageCount();
        std::optional<tolvar::channel::Message> coded;
        // Messages of other kinds are skipped; a wait of 5 s with nothing received ends the loop
        // with no value.
        while ((coded = listener.receiveFor(5s)) && coded->kind != tolvar::channel::MessageKind::CodedNotice) {
        }
        if (!coded) {
            std::cerr << "bench_engine: no coded notice\n";
            return false;
        }
        // e.g. a notice 1560 ms after the last heartbeat is 60 ms late.
        lateness.notice.push_back(ms(Clock::now() - last) - kUnstableMs);
        while (smtp.messageCount() == mailsBefore && Clock::now() - last < 20s) std::this_thread::sleep_for(1ms);
        // The mail is polled every millisecond for up to 20 s after the last heartbeat; if no mail
        // arrives, the time at the limit is recorded all the same.
        lateness.mail.push_back(ms(Clock::now() - last) - kUnstableMs);
        // Recover before the next round.
        sender.send(name, tolvar::channel::alive(false, kUnstableMs, 0));
        std::this_thread::sleep_for(200ms);
        // Messages left over from this round are drained so the next round's wait only sees new
        // ones.
        while (listener.receive()) {
        }
    }
    site.manager.stop(name);
    // Waiting until the service is Stopped means the later idle run can start application 1
    // afresh.
    tolvar::testing::waitFor([&] { return site.manager.query(name)->currentState == tolvar::services::ServiceState::Stopped; });
    return true;
}

void reportHangs(const Lateness& lateness, int hangs) {
    std::printf("Hang detection, unstable time %u ms, %d hangs (lateness beyond the unstable time):\n", kUnstableMs,
                hangs);
    printRow("last heartbeat -> coded notice", lateness.notice, "(aim: < 100 ms)");
    // parseArgs keeps hangs at least 1, so the list is never empty here.
    const double latest = *std::max_element(lateness.notice.begin(), lateness.notice.end());
    tolvar::bench::judgeAim(latest < 100, "last heartbeat -> coded notice, latest of %d hangs %.1f ms < 100 ms", hangs,
                            latest);
    printRow("last heartbeat -> mail at server", lateness.mail, "(peer: the notice above)");
}

struct IdleUsage {
    double seconds = 0, cpuSeconds = 0;
    long rss = 0, pss = 0;  // kB, all engines
};

// Every application watched, long unstable time, nothing happening.
IdleUsage measureIdle(mt::Installation& site, int apps, int idleSeconds) {
    tolvar::channel::Sender sender(site.runtime());
    std::vector<pid_t> pids;
    for (int id = 1; id <= apps; ++id) {
        const std::string name = notifyId(id);
        // The result of each run is not checked here, unlike in measureHangs.
        site.pingraRun({"-i", std::to_string(id)});
        site.manager.start(name);
        pids.push_back(site.pidOf(name));
    }
    std::this_thread::sleep_for(1s);
    // A one-hour unstable time means no engine counts as hung during the idle minute.
    for (int id = 1; id <= apps; ++id) sender.send(notifyId(id), tolvar::channel::alive(false, 3600000, 0));
    std::this_thread::sleep_for(1s);
    double cpuBefore = 0;
    // CPU is summed over all engine processes, before and after the wait.
    for (pid_t pid : pids) cpuBefore += tolvar::bench::cpuSeconds(pid);
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    IdleUsage usage;
    double cpuAfter = 0;
    for (pid_t pid : pids) {
        cpuAfter += tolvar::bench::cpuSeconds(pid);
        usage.rss += tolvar::bench::memoryKb(pid, "status", "VmRSS:");
        usage.pss += tolvar::bench::memoryKb(pid, "smaps_rollup", "Pss:");
    }
    // The time is measured rather than taken from idleSeconds, so it includes the sleep's
    // overshoot and the reading of the counters.
    usage.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    usage.cpuSeconds = cpuAfter - cpuBefore;
    // The services are stopped without waiting for them to reach Stopped.
    for (int id = 1; id <= apps; ++id) site.manager.stop(notifyId(id));
    return usage;
}

void reportIdle(const IdleUsage& usage, int apps) {
    std::printf("Idle, %d applications watched for %.0f s:\n", apps, usage.seconds);
    // e.g. 0.03 s of CPU over 60 s is 0.05 % of one core, which passes.
    const double cpuPercent = 100.0 * usage.cpuSeconds / usage.seconds;
    std::printf("  CPU of all engines together         %.3f %% of one core (%.2f s)   (aim: < 0.1 %%)\n", cpuPercent,
                usage.cpuSeconds);
    tolvar::bench::judgeAim(cpuPercent < 0.1, "CPU of %d idle engines together %.3f %% of one core < 0.1 %%", apps,
                            cpuPercent);
    // RSS counts every shared page in each engine, while PSS splits shared pages among the
    // processes that map them, so the PSS total is the fairer sum.
    std::printf("  resident memory (RSS)               %ld kB per engine, shared pages counted in each\n",
                usage.rss / apps);
    std::printf("  proportional memory (PSS)           %ld kB in all, %ld kB per engine\n", usage.pss, usage.pss / apps);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // status is set only when parseArgs returns false.
    if (int status = 0; !parseArgs(argc, argv, options, status)) return status;
    mt::Installation site;
    tolvar::testing::SmtpTestServer smtp(MAIL_TEST_SCRIPTS);
    setUpSite(site, smtp, options.apps);

    Lateness lateness;
    if (!measureHangs(site, smtp, options.hangs, lateness)) return 1;
    reportHangs(lateness, options.hangs);

    // The idle run comes after the hangs, and application 1, stopped at the end of measureHangs,
    // is started again along with the others.
    reportIdle(measureIdle(site, options.apps, options.idleSeconds), options.apps);
    return 0;
}
