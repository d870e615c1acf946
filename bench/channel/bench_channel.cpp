// The notice channel against a peer: a plain Unix datagram socket written the
// simplest way (blocking sendto, blocking recv). Each listener runs in a
// process of its own. Measures notices per second from one sender to 1 and
// to 10 listeners, and the time from send to a listener holding the notice
// (median, 99th percentile), sending one notice every 100 microseconds.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel.h"

namespace {

using namespace tolvar::channel;
namespace fs = std::filesystem;

// The application id that every channel notice is sent under and that every channel listener opens
// with; the peer path never uses it.
constexpr const char* kId = "TOLVARAPP0001";
// Notices per throughput run, sent back to back with no pause between them.
constexpr int kThroughputNotices = 50000;
// Notices per latency run; with at least 100 microseconds between sends, the sending takes at
// least half a second.
constexpr int kLatencyNotices = 5000;

// Monotonic nanoseconds; the sender and its forked listeners read the same clock on one machine,
// so a stamp taken in the parent and one taken in a child can be subtracted directly.
long long nowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// What a listener process tells its parent when the "end" notice came.
struct Report {
    // Only plain long long fields, because reportUp writes the struct's raw bytes into a pipe and
    // Listeners::finish reads them back unchanged.
    long long received = 0, lost = 0, lastNs = 0, medianNs = 0, p99Ns = 0;
};

// Keeps one listener's count, the time of its last notice and the latency of each notice; finish
// sorts the latencies into a median and a 99th percentile.
class Tally {
public:
    // One notice: its sequence text and its send time. False at the end.
    bool take(std::string_view sequence, std::string_view sentNs) {
        if (sequence == "end") return false;
        const long long now = nowNs();
        ++report_.received;
        report_.lastNs = now;
        // Latency is the receive time minus the sender's stamp parsed from the notice text; atoll
        // needs a terminated string, which is why the view is copied.
        latencies_.push_back(now - std::atoll(std::string(sentNs).c_str()));
        return true;
    }
    // Only channel listeners call this, from the channel's own Lost messages; peer reports always
    // show zero lost.
    void lost(long long count) { report_.lost += count; }
    Report finish() {
        if (!latencies_.empty()) {
            std::sort(latencies_.begin(), latencies_.end());
            // Indexes into the sorted latencies: with 5000 of them the median is element 2500 and
            // the 99th percentile element 4950.
            report_.medianNs = latencies_[latencies_.size() / 2];
            report_.p99Ns = latencies_[latencies_.size() * 99 / 100];
        }
        return report_;
    }

private:
    Report report_;
    std::vector<long long> latencies_;
};

// Ends the listener process once its report is written; _exit keeps the child from running exit
// handlers or flushing stdio buffers inherited from the parent.
void reportUp(int fd, const Report& report) {
    (void)::write(fd, &report, sizeof report);
    ::_exit(0);
}

void channelListener(const fs::path& folder, int up) {
    Listener listener(kId, folder);
    // The ready byte is sent only after the listener is set up, and Listeners::start waits for it,
    // so no notice is sent before every listener can receive.
    char ready = 1;
    (void)::write(up, &ready, 1);
    Tally tally;
    pollfd poll{listener.fd(), POLLIN, 0};
    // Waits with no timeout, then calls receive until it yields nothing; the process leaves
    // through reportUp when the end notice arrives.
    while (::poll(&poll, 1, -1) >= 0) {
        while (auto message = listener.receive()) {
            if (message->kind == MessageKind::Lost) tally.lost(message->code);
            else if (!tally.take(message->a, message->b)) reportUp(up, tally.finish());
        }
    }
}

sockaddr_un peerAddress(const fs::path& folder, int index) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Each peer listener gets its own socket file in the run's folder, peer-0.sock up to
    // peer-9.sock with ten listeners.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/peer-%d.sock", folder.c_str(), index);
    return address;
}

// The peer: recv into a buffer, split at the TABs by hand.
void peerListener(const fs::path& folder, int index, int up) {
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    const auto address = peerAddress(folder, index);
    ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    char ready = 1;
    (void)::write(up, &ready, 1);
    Tally tally;
    char buffer[8192];
    while (true) {
        // A blocking recv with no timeout; failed or empty reads are skipped, and the loop ends
        // only through reportUp.
        const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
        if (got <= 0) continue;
        const std::string_view datagram(buffer, static_cast<std::size_t>(got));
        // Datagrams are N TAB sequence TAB sent TAB, as peerRun builds them, and the search starts
        // at 2 to skip the N and its TAB; for N\t42\t1000\t, first is 4 and second is 9, which
        // gives 42 and 1000.
        const auto first = datagram.find('\t', 2);
        const auto second = datagram.find('\t', first + 1);
        if (!tally.take(datagram.substr(2, first - 2), datagram.substr(first + 1, second - first - 1)))
            reportUp(up, tally.finish());
    }
}

// Forked listener pids and their pipes' read ends, kept index for index so finish pairs each
// report with its process.
struct Listeners {
    std::vector<pid_t> pids;
    std::vector<int> pipes;

    template <typename Body>
    void start(int count, Body body) {
        for (int i = 0; i < count; ++i) {
            int fds[2];
            if (::pipe(fds) != 0) std::exit(1);
            // The child keeps only the write end and runs body; the parent keeps only the read
            // end.
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                body(i, fds[1]);
            }
            ::close(fds[1]);
            // Blocks until this child's ready byte arrives, so listeners come up one after another
            // and all are listening when start returns.
            char ready;
            (void)::read(fds[0], &ready, 1);
            pids.push_back(pid);
            pipes.push_back(fds[0]);
        }
    }

    std::vector<Report> finish() {
        std::vector<Report> reports;
        for (std::size_t i = 0; i < pids.size(); ++i) {
            Report report;
            // A short read, such as from a child that died before reporting, counts as an all-zero
            // report.
            if (::read(pipes[i], &report, sizeof report) != sizeof report) report = Report{};
            reports.push_back(report);
            ::close(pipes[i]);
            ::waitpid(pids[i], nullptr, 0);
        }
        return reports;
    }
};

struct Run {
    int notices;
    bool paced;  // one notice every 100 microseconds: latency, not throughput
};

// Each notice carries its sequence number and a send stamp taken just before sendOne; the final
// end notice closes every listener's tally.
template <typename SendOne>
void sendAll(const Run& run, SendOne sendOne) {
    for (int i = 0; i < run.notices; ++i) {
        sendOne(std::to_string(i), std::to_string(nowNs()));
        if (run.paced) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    sendOne("end", "0");
}

void print(const char* who, int listeners, const Run& run, long long startNs, const std::vector<Report>& reports) {
    long long received = 0, lost = 0, lastNs = startNs;
    for (const auto& report : reports) {
        received += report.received;
        lost += report.lost;
        lastNs = std::max(lastNs, report.lastNs);
    }
    // The latency line uses only the first listener's percentiles; main runs paced runs with one
    // listener.
    if (run.paced) {
        std::printf("%-8s latency     %2d listener(s): median %7.1f us, 99th percentile %7.1f us (%lld notices, %lld lost)\n",
                    who, listeners, reports[0].medianNs / 1e3, reports[0].p99Ns / 1e3, received, lost);
    } else {
        // The time runs from just before the first send to the latest last notice over all
        // listeners; 50000 notices over 0.5 s prints 100000 per second, the rate at which every
        // listener got the whole stream.
        const double seconds = (lastNs - startNs) / 1e9;
        std::printf("%-8s throughput  %2d listener(s): %9.0f notices/s, each to every listener (%lld received in all, %lld lost)\n", who,
                    listeners, run.notices / seconds, received, lost);
    }
    std::fflush(stdout);
}

void channelRun(const fs::path& folder, int count, const Run& run) {
    Listeners listeners;
    listeners.start(count, [&](int, int up) { channelListener(folder, up); });
    // The sender is made only after start has seen every listener ready.
    Sender sender(folder);
    const long long start = nowNs();
    sendAll(run, [&](const std::string& sequence, const std::string& sent) { sender.send(kId, notice(sequence, sent, "")); });
    print("channel", count, run, start, listeners.finish());
}

void peerRun(const fs::path& folder, int count, const Run& run) {
    Listeners listeners;
    listeners.start(count, [&](int index, int up) { peerListener(folder, index, up); });
    // One unbound socket sends each datagram to every listener address in turn, so with ten
    // listeners each notice costs ten sendto calls.
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    std::vector<sockaddr_un> addresses;
    for (int i = 0; i < count; ++i) addresses.push_back(peerAddress(folder, i));
    const long long start = nowNs();
    sendAll(run, [&](const std::string& sequence, const std::string& sent) {
        const std::string datagram = "N\t" + sequence + "\t" + sent + "\t";
        for (const auto& address : addresses)
            ::sendto(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    });
    print("peer", count, run, start, listeners.finish());
    ::close(sock);
    // The bound socket files outlive their listeners; they are removed here so the next run can
    // bind the same names again.
    for (int i = 0; i < count; ++i) ::unlink(peerAddress(folder, i).sun_path);
}

}  // namespace

int main() {
    // mkdtemp replaces the XXXXXX in pattern in place, and the folder serves every run below.
    char pattern[] = "/tmp/tolvar-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    for (int listeners : {1, 10}) {
        const Run throughput{kThroughputNotices, false};
        channelRun(folder, listeners, throughput);
        peerRun(folder, listeners, throughput);
    }
    const Run latency{kLatencyNotices, true};
    channelRun(folder, 1, latency);
    peerRun(folder, 1, latency);
    fs::remove_all(folder);
}
