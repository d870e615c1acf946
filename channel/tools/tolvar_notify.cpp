// tolvar-notify: sends, watches and feeds the notice channel by hand or from
// scripts.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "channel/printable.h"
#include "platform/places.h"
#include "platform/program_version.h"

namespace {

using namespace tolvar::channel;

constexpr const char* kUsage =
    "usage: tolvar-notify send ID [--code N] A B C\n"
    "       tolvar-notify listen ID\n"
    "       tolvar-notify alive ID ACTION UNSTABLE_MS REBOOT_MS\n"
    "       tolvar-notify test ID ACTION\n";

constexpr const char* kHelp =
    "Sends and shows the notices of one watched application's channel.\n"
    "\n"
    "  send ID [--code N] A B C   send a notice with the texts A, B and C to every\n"
    "                             listener of ID (a coded notice when --code is given);\n"
    "                             succeeds also when nobody listens\n"
    "  listen ID                  print each notice of ID as one line, as the real-time\n"
    "                             window shows it (\"!\" A \" \" B \" \" C when coded,\n"
    "                             \" \" A \" \" B \" \" C when plain), until interrupted;\n"
    "                             line breaks and other control characters but TAB are\n"
    "                             shown as \\n, \\r, \\xHH or \\uHHHH, a backslash as \\\\\n"
    "  alive ID ACTION UNSTABLE_MS REBOOT_MS\n"
    "                             send a heartbeat to the engine of ID: ACTION 1 asks it\n"
    "                             to restart after a hang, 0 not to; fails when no\n"
    "                             engine listens for ID\n"
    "  test ID ACTION             send the engine of ID a test action, as the environment\n"
    "                             test page does: 1 restart right, 2 notice back,\n"
    "                             3 real restart; fails when no engine listens for ID\n"
    "\n"
    "ID is the notification identifier, e.g. TOLVARAPP0001. The channel lives in\n"
    "the runtime folder: /run/tolvar on an installed machine, else\n"
    "$TOLVAR_RUNTIME_DIR, $XDG_RUNTIME_DIR/tolvar or the account's state folder.\n"
    "Heartbeats and test actions 1 and 2 may come from root, the engines' account\n"
    "and members of tolvar-app or tolvar-admin; notices and test action 3 only\n"
    "from root, the engines' account and members of tolvar-admin.\n"
    "Exit status: 0 done, 1 failed (also when a listener missed the message),\n"
    "2 bad usage.\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

template <typename Number>
bool parse(const std::string& text, Number& out) {
    if (text.empty() || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// Where the channel is and who this process may be on it.
struct Place {
    std::filesystem::path folder;
    Access access;
};

int sendMessage(const Place& place, const std::string& id, const Message& message) {
    const auto report = Sender(place.folder, place.access).send(id, message);
    if (report.unreachable > 0)
        std::cerr << "tolvar-notify: " << report.unreachable << " listener(s) of " << id
                  << " could not be reached (" << report.unreachableReason << "); they missed the message\n";
    if (report.dropped > 0)
        std::cerr << "tolvar-notify: " << report.dropped << " listener(s) of " << id << " did not take the message within "
                  << kSendWaitLimit.count() << " ms; it was dropped for them\n";
    const bool forEngine = message.kind == MessageKind::Alive || message.kind == MessageKind::TestAction;
    // A heartbeat nobody watches is an application that nobody would restart.
    const bool noEngine = forEngine && report.engines == 0;
    if (noEngine && report.unreachable == 0 && report.dropped == 0)
        std::cerr << "tolvar-notify: no engine listens for " << id << '\n';
    return report.unreachable > 0 || report.dropped > 0 || noEngine ? 1 : 0;
}

int send(const Place& place, const std::vector<std::string>& args) {
    // send ID [--code N] A B C
    std::size_t next = 2;
    std::optional<std::int32_t> code;
    if (args.size() == 7 && args[2] == "--code") {
        std::int32_t value;
        if (!parse(args[3], value)) {
            std::cerr << "tolvar-notify: the code must be a 32-bit integer: \"" << excerpt(args[3]) << "\"\n";
            return usage();
        }
        code = value;
        next = 4;
    } else if (args.size() != 5) {
        return usage();
    }
    const auto& a = args[next];
    const auto& b = args[next + 1];
    const auto& c = args[next + 2];
    return sendMessage(place, args[1], code ? codedNotice(*code, a, b, c) : notice(a, b, c));
}

int alive(const Place& place, const std::vector<std::string>& args) {
    std::uint32_t unstable, reboot;
    if (args.size() != 5 || (args[2] != "0" && args[2] != "1") || !parse(args[3], unstable) || !parse(args[4], reboot)) {
        std::cerr << "tolvar-notify: ACTION is 0 or 1, UNSTABLE_MS and REBOOT_MS are milliseconds\n";
        return usage();
    }
    return sendMessage(place, args[1], tolvar::channel::alive(args[2] == "1", unstable, reboot));
}

int test(const Place& place, const std::vector<std::string>& args) {
    std::int32_t action;
    if (args.size() != 3 || !parse(args[2], action) || action < 1 || action > 3) {
        std::cerr << "tolvar-notify: ACTION is 1, 2 or 3\n";
        return usage();
    }
    return sendMessage(place, args[1], testAction(action));
}

int listen(const Place& place, const std::string& id) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    Listener listener(id, place.folder, place.access);
    pollfd polls[2] = {{listener.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
    while (true) {
        if (::poll(polls, 2, -1) < 0 && errno != EINTR) return 1;
        if (polls[1].revents) return 0;
        while (auto message = listener.receive()) {
            if (message->kind == MessageKind::Notice || message->kind == MessageKind::CodedNotice) {
                // One notice, one line, whatever its texts hold.
                const std::string line = printable(noticeLine(*message)) + "\n";
                if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
                    return 1;
            } else if (message->kind == MessageKind::Lost) {
                std::cerr << "tolvar-notify: " << message->code << " notice(s) of " << id << " were lost\n";
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << kUsage << '\n' << kHelp;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        tolvar::printVersion(std::cout, "tolvar-notify");
        return 0;
    }
    if (args.size() < 2) return usage();
    try {
        checkNotifyId(args[1]);
    } catch (const ChannelError& error) {
        std::cerr << "tolvar-notify: " << error.what() << '\n';
        return usage();
    }
    const auto places = tolvar::placesOfProcessOrExit("tolvar-notify");
    try {
        const Place place{places.runtime, accessFor(places.mode)};
        if (args[0] == "send") return send(place, args);
        if (args[0] == "alive") return alive(place, args);
        if (args[0] == "test") return test(place, args);
        if (args[0] == "listen" && args.size() == 2) return listen(place, args[1]);
        return usage();
    } catch (const std::exception& error) {
        std::cerr << "tolvar-notify: " << error.what() << '\n';
        return 1;
    }
}
