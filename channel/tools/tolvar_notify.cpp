// tolvar-notify: sends, watches and feeds the notice channel by hand or from
// scripts.
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <fstream>
#include <mutex>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/own_program.h"
#include "channel/channel.h"
#include "channel/engine_status.h"
#include "channel/mqtt/mqtt_session.h"
#include "channel/mqtt/notice_json.h"
#include "channel/printable.h"
#include "mail/core/password_file.h"
#include "platform/host_name.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"
#include "platform/places.h"
#include "platform/program_version.h"
#include "platform/registry.h"
#include "platform/signal_fd.h"
#include "settings/check_command.h"
#include "settings/notify_id.h"
#include "settings/settings_folder.h"
#include "settings/window_command.h"

namespace {

using namespace tolvar::channel;

constexpr const char* kUsage =
    "usage: tolvar-notify send ID [--code N] A B C\n"
    "       tolvar-notify listen [--json] ID\n"
    "       tolvar-notify alive ID ACTION UNSTABLE_MS REBOOT_MS\n"
    "       tolvar-notify test ID ACTION\n"
    "       tolvar-notify silence ID MINUTES [REASON]\n"
    "       tolvar-notify ack ID [NAME]\n"
    "       tolvar-notify note ID TEXT\n"
    "       tolvar-notify test-alert ID\n"
    "       tolvar-notify window set NAME TARGET once|weekly|cron ... [# REASON]\n"
    "       tolvar-notify window remove NAME | window list\n"
    "       tolvar-notify check ID show | check ID none\n"
    "       tolvar-notify check ID http URL|tcp HOST PORT [OPTIONS] (see --help)\n"
    "       tolvar-notify alive|listen --broker URL [OPTIONS] ID ... (see --help)\n";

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
    "  listen --json ID           the same, each notice as one JSON object on a line of\n"
    "                             its own: {\"id\", \"kind\" (coded or plain), \"code\"\n"
    "                             (null when plain), \"text\", \"machine\", \"application\"\n"
    "                             (null when unknown), \"time\" (when it came, ISO 8601),\n"
    "                             \"a\", \"b\" (the notice's first two texts)}\n"
    "  alive ID ACTION UNSTABLE_MS REBOOT_MS\n"
    "                             send a heartbeat to the engine of ID: ACTION 1 asks it\n"
    "                             to restart after a hang, 0 not to; fails when no\n"
    "                             engine listens for ID\n"
    "  test ID ACTION             send the engine of ID a test action, as the environment\n"
    "                             test page does: 1 restart right, 2 notice back,\n"
    "                             3 real restart; fails when no engine listens for ID\n"
    "  test-alert ID              send a test alert, marked as such, to every destination\n"
    "                             of ID's application (the machine's when it names none)\n"
    "                             and print each one's answer; exit status 1 when one failed\n"
    "  silence ID MINUTES [REASON]\n"
    "                             maintenance: for MINUTES (1 to 10080) the engine of\n"
    "                             ID watches and journals but sends no mail or webhook\n"
    "                             and restarts nothing; a hang still there when the\n"
    "                             time ends is alerted then; 0 ends it at once\n"
    "  ack ID [NAME]                someone is on the hang of ID: its alert is not\n"
    "                             repeated; NAME (else this account's name) is\n"
    "                             journaled, shown and posted to the webhooks\n"
    "  note ID TEXT               send the engine of ID a note for its incident's\n"
    "                             timeline, signed with this account's name; fails\n"
    "                             when no engine listens for ID\n"
    "  window set NAME TARGET once START END | weekly DAYS HH:MM-HH:MM |\n"
    "             cron MIN HOUR DAY MONTH WEEKDAY MINUTES [# REASON]\n"
    "                             plan maintenance for TARGET (an ID, or '*' for every\n"
    "                             application): once from START to END (ISO 8601),\n"
    "                             weekly on DAYS (mon,thu) in a local time range, or\n"
    "                             from each cron start for MINUTES; during it the\n"
    "                             engines behave as under silence; stored in the\n"
    "                             registry under HKLM\\SOFTWARE\\TARN\\TOLVAR\\Maintenance\n"
    "  window remove NAME, window list\n"
    "  check ID http URL [--method GET|HEAD] [--status CODES]\n"
    "             [--keyword TEXT | --keyword-absent TEXT] [--no-redirects]\n"
    "             [--no-verify] [--ca-file FILE] [--warning-days N] [TIMES]\n"
    "  check ID tcp HOST PORT [TIMES]\n"
    "  check ID none\n"
    "                             how the engine of ID checks its application itself,\n"
    "                             beside its heartbeats: an HTTP(S) request that must\n"
    "                             answer one of CODES (200-399; as 200-299,301) with\n"
    "                             a page that holds TEXT (or, --keyword-absent, does\n"
    "                             not), following redirects and verifying the\n"
    "                             certificate (against FILE, an absolute path, else the\n"
    "                             machine's CAs) unless told not to, warning N days\n"
    "                             (14; 0 never) before it ends; or a TCP connect;\n"
    "                             none: heartbeats alone. TIMES: --timeout S (10, at\n"
    "                             most the interval), --interval S (60, or a third of\n"
    "                             the unstable time when less), --unstable S (180: hung\n"
    "                             after so long without a success; longer than the\n"
    "                             interval) and --restart DELAY_S (restart after a\n"
    "                             hang, as ACTION 1 of a heartbeat). What is not given\n"
    "                             is the default. Written into the settings file\n"
    "                             (SYSTEM201) as the console writes it; the supervisor\n"
    "                             tells a running engine\n"
    "  check ID show              print the arguments that set ID's check (\"none\"\n"
    "                             when it has none), quoted for the shell\n"
    "\n"
    "ID is the notification identifier, e.g. TOLVARAPP0001, or the application's\n"
    "number alone (1). The channel lives in\n"
    "the runtime folder: /run/tolvar on an installed machine, else\n"
    "$TOLVAR_RUNTIME_DIR, $XDG_RUNTIME_DIR/tolvar or the account's state folder.\n"
    "Heartbeats and test actions 1 and 2 may come from root, the engines' account\n"
    "and members of tolvar-app or tolvar-admin; notices and test action 3 only\n"
    "from root, the engines' account and members of tolvar-admin, as are silence,\n"
    "ack and note.\n"
    "\n"
    "  alive --broker URL [--user U] [--pass-file F] [--ca-file F] [--prefix P]\n"
    "        --machine NAME ID ACTION UNSTABLE_MS REBOOT_MS\n"
    "  listen [--json] --broker URL [--user U] [--pass-file F] [--ca-file F]\n"
    "        [--prefix P] [--machine NAME] ID\n"
    "\n"
    "With --broker, alive and listen go through an MQTT broker (mqtt://host[:port]\n"
    "or mqtts://host[:port]) to the engine of ID on the machine NAME: alive\n"
    "publishes the heartbeat to P/NAME/ID/alive and waits for the broker's\n"
    "acknowledgement (10 s); listen prints the notices of P/NAME/ID/notice (of every\n"
    "machine without --machine, each line then starting with the machine's name\n"
    "in brackets: [web-01] !...; with --json the machine and, from the engine's\n"
    "retained state, the application are in the object). P is tolvar unless\n"
    "--prefix says otherwise. The login is the URL's user part\n"
    "(mqtt://user:password@host) or --user and the\n"
    "first line of --pass-file (at most 4096 bytes). A password in the URL can be\n"
    "read by every local account (/proc/PID/cmdline, ps) while tolvar-notify runs:\n"
    "on a shared machine use --user and --pass-file. mqtts:// checks the broker's certificate against\n"
    "the PEM certificates of --ca-file, else against the system's. The broker's\n"
    "access rules decide who may send; a broker acknowledges also what they\n"
    "refuse.\n"
    "Exit status: 0 done, 1 failed (also when a listener missed the message),\n"
    "2 bad usage.\n";

// "2", "0002" and "TOLVARAPP0002" name one application, as everywhere else;
// any other name is a channel of its own.
std::string engineChannelOf(const std::string& id) {
    const auto application = tolvar::settings::applicationIdOf(id);
    return application ? tolvar::settings::GetNotifyId(*application) : id;
}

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
    // A heartbeat nobody watches is an application that nobody would restart.
    const bool noEngine = forEngines(message.kind) && report.engines == 0;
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

// Who asks, as the engine journals it: this account's name.
std::string accountName() {
    if (const passwd* entry = ::getpwuid(::geteuid())) return entry->pw_name;
    return "uid " + std::to_string(::geteuid());
}

int silence(const Place& place, const std::vector<std::string>& args) {
    std::int32_t minutes;
    if ((args.size() != 3 && args.size() != 4) || !parse(args[2], minutes) || minutes < 0 || minutes > kMaxSilenceMinutes) {
        std::cerr << "tolvar-notify: MINUTES is 1 to " << kMaxSilenceMinutes << ", or 0 to end a silence\n";
        return usage();
    }
    return sendMessage(place, args[1], tolvar::channel::silence(minutes, accountName(), args.size() == 4 ? args[3] : ""));
}

int addNote(const Place& place, const std::vector<std::string>& args) {
    if (args.size() != 3) return usage();
    if (args[2].empty()) {
        std::cerr << "tolvar-notify: TEXT may not be empty\n";
        return usage();
    }
    return sendMessage(place, args[1], tolvar::channel::note(accountName(), args[2]));
}

int acknowledge(const Place& place, const std::vector<std::string>& args) {
    if (args.size() != 2 && args.size() != 3) return usage();
    const std::string name = args.size() == 3 ? args[2] : accountName();
    if (name.empty()) {
        std::cerr << "tolvar-notify: NAME may not be empty\n";
        return usage();
    }
    return sendMessage(place, args[1], tolvar::channel::acknowledge(name));
}

// What a listener prints a notice as: a line as the real-time window shows
// it, or a JSON object for programs.
struct Printing {
    bool json = false;
    std::string id;
};

// Who the notice is about, as far as the listener knows it.
struct Origin {
    std::string machine;
    std::optional<std::string> application;
};

std::string noticeObject(const Message& message, const std::string& id, const Origin& origin) {
    const bool coded = message.kind == MessageKind::CodedNotice;
    return "{\"id\":" + tolvar::jsonString(id) + ",\"kind\":\"" + (coded ? "coded" : "plain") +
           "\",\"code\":" + (coded ? std::to_string(message.code) : "null") + ",\"text\":" + tolvar::jsonString(message.c) +
           ",\"machine\":" + tolvar::jsonString(origin.machine) +
           ",\"application\":" + (origin.application ? tolvar::jsonString(*origin.application) : "null") +
           ",\"time\":" + tolvar::jsonString(tolvar::isoTime(std::chrono::system_clock::now())) +
           ",\"a\":" + tolvar::jsonString(message.a) + ",\"b\":" + tolvar::jsonString(message.b) + "}";
}

void printLine(const std::string& line) {
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
        throw std::runtime_error("cannot write the notice");
}

// machine: the notice's machine when several may speak, so that their lines differ.
void printNotice(const Message& message, const std::string& machine = {}) {
    // One notice, one line, whatever its texts hold.
    printLine((machine.empty() ? "" : "[" + printable(machine) + "] ") + printable(noticeLine(message)) + "\n");
}

// This machine's engine of id names its application and machine in its status file.
Origin localOrigin(const Place& place, const std::string& id) {
    if (const auto engine = tolvar::channel::readEngineStatus(place.folder, id)) {
        Origin origin{engine->machine.empty() ? tolvar::hostName() : engine->machine, std::nullopt};
        if (!engine->application.empty()) origin.application = engine->application;
        return origin;
    }
    return {tolvar::hostName(), std::nullopt};
}

int listen(const Place& place, const std::string& id, bool json) {
    const tolvar::UniqueFd signals = tolvar::signalFdOf(tolvar::blockedSignals({SIGTERM, SIGINT}));

    Listener listener(id, place.folder, place.access);
    pollfd polls[2] = {{listener.fd(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    while (true) {
        if (::poll(polls, 2, -1) < 0 && errno != EINTR) return 1;
        if (polls[1].revents) return 0;
        while (auto message = listener.receive()) {
            if (message->kind == MessageKind::Notice || message->kind == MessageKind::CodedNotice) {
                if (json) printLine(noticeObject(*message, id, localOrigin(place, id)) + "\n");
                else printNotice(*message);
            } else if (message->kind == MessageKind::Lost) {
                std::cerr << "tolvar-notify: " << message->code << " notice(s) of " << id << " were lost\n";
            }
        }
    }
}

constexpr auto kBrokerLimit = std::chrono::seconds(10);

// A topic level from the command line may hold no wildcard and no "/".
bool validLevel(const std::string& text, bool oneLevel) {
    return !text.empty() && text.find_first_of(oneLevel ? "+#/" : "+#") == std::string::npos;
}

struct BrokerCommand {
    BrokerUrl url;
    std::string user, password, caFile, prefix = "tolvar", machine;
    std::vector<std::string> operands;
    bool json = false;
};

// Exits with 2 on bad usage, 1 when the password file cannot be read.
std::optional<BrokerCommand> parseBrokerCommand(const std::vector<std::string>& args, int& status) {
    BrokerCommand command;
    std::string url, user, passFile;
    std::size_t at = 1;
    for (; at < args.size() && args[at].starts_with("--"); at += 2) {
        const std::string& option = args[at];
        if (at + 1 >= args.size()) break;
        const std::string& value = args[at + 1];
        if (option == "--broker") url = value;
        else if (option == "--user") user = value;
        else if (option == "--pass-file") passFile = value;
        else if (option == "--ca-file") command.caFile = value;
        else if (option == "--prefix") command.prefix = value;
        else if (option == "--machine") command.machine = value;
        else break;
    }
    status = 2;
    if (at < args.size() && args[at].starts_with("--")) return std::nullopt;
    command.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    if (!command.operands.empty()) command.operands[0] = engineChannelOf(command.operands[0]);
    const auto parsed = parseBrokerUrl(url);
    if (!parsed) {
        std::cerr << "tolvar-notify: the broker's URL is mqtt://[user[:password]@]host[:port] or mqtts://…\n";
        return std::nullopt;
    }
    command.url = *parsed;
    if (!validLevel(command.prefix, false) || (!command.machine.empty() && !validLevel(command.machine, true))) {
        std::cerr << "tolvar-notify: the prefix and the machine name may not hold + or #, nor the name /\n";
        return std::nullopt;
    }
    if (!user.empty() && parsed->user) {
        std::cerr << "tolvar-notify: give the login either in the URL or with --user\n";
        return std::nullopt;
    }
    command.user = parsed->user ? *parsed->user : user;
    command.password = parsed->password.value_or("");
    if (!passFile.empty()) {
        std::string problem;
        const auto password = tolvar::mail::readPasswordFile(passFile, problem);
        if (!password) {
            std::cerr << "tolvar-notify: " << problem << '\n';
            status = 1;
            return std::nullopt;
        }
        command.password = *password;
    }
    if (!command.caFile.empty()) {
        if (!command.url.endpoint.tls) {
            std::cerr << "tolvar-notify: --ca-file is for mqtts://\n";
            return std::nullopt;
        }
        if (!std::ifstream(command.caFile)) {
            std::cerr << "tolvar-notify: cannot read the CA file " << command.caFile << '\n';
            status = 1;
            return std::nullopt;
        }
    }
    if (command.operands.empty()) return std::nullopt;
    try {
        checkNotifyId(command.operands[0]);
    } catch (const ChannelError& error) {
        std::cerr << "tolvar-notify: " << error.what() << '\n';
        return std::nullopt;
    }
    status = 0;
    return command;
}

int aliveThroughBroker(const BrokerCommand& command) {
    const auto& operands = command.operands;
    std::uint32_t unstable, reboot;
    if (command.machine.empty() || operands.size() != 4 || (operands[1] != "0" && operands[1] != "1") ||
        !parse(operands[2], unstable) || !parse(operands[3], reboot)) {
        std::cerr << "tolvar-notify: --machine is needed; ACTION is 0 or 1, UNSTABLE_MS and REBOOT_MS are milliseconds\n";
        return usage();
    }
    MqttSession session(command.url.endpoint, command.user, command.password, command.caFile);
    session.connect(kBrokerLimit);
    session.publish(command.prefix + "/" + command.machine + "/" + operands[0] + "/alive",
                    encode(tolvar::channel::alive(operands[1] == "1", unstable, reboot)), kBrokerLimit);
    return 0;
}

int listenThroughBroker(const BrokerCommand& command) {
    if (command.operands.size() != 1) return usage();
    // Blocked before libmosquitto's thread starts, so that only sigwait takes them.
    const sigset_t stopSignals = tolvar::blockedSignals({SIGTERM, SIGINT});

    std::mutex printing;
    bool failed = false;
    MqttSession session(command.url.endpoint, command.user, command.password, command.caFile);
    session.connect(kBrokerLimit);
    // Every machine's notices: each line says whose, as the topic names it.
    const bool everyMachine = command.machine.empty();
    const std::string machineLevelStart = command.prefix + "/";
    const std::string id = command.operands[0];
    // With --json, the engines' retained states too: they name the application.
    std::map<std::string, std::string> applications;  // by machine
    session.subscribe(
        machineLevelStart + (everyMachine ? "+" : command.machine) + "/" + id + (command.json ? "/+" : "/notice"),
        [&](const std::string& topic, const std::string& payload) {
            const std::string machine =
                topic.substr(machineLevelStart.size(), topic.find('/', machineLevelStart.size()) - machineLevelStart.size());
            if (topic.ends_with("/state")) {
                const auto state = parseEngineStatusJson(payload);
                std::lock_guard lock(printing);
                if (state && !state->application.empty()) applications[machine] = state->application;
                return;
            }
            if (!topic.ends_with("/notice")) return;
            const auto notice = parseNoticeJson(payload);
            if (!notice) return;  // not an engine's notice
            const Message message = notice->code ? codedNotice(*notice->code, notice->a, notice->b, notice->c)
                                                 : tolvar::channel::notice(notice->a, notice->b, notice->c);
            std::lock_guard lock(printing);
            if (failed) return;
            try {
                if (command.json) {
                    Origin origin{machine, std::nullopt};
                    if (auto known = applications.find(machine); known != applications.end()) origin.application = known->second;
                    printLine(noticeObject(message, id, origin) + "\n");
                } else {
                    printNotice(message, everyMachine ? machine : std::string());
                }
            } catch (const std::exception&) {
                failed = true;
                ::kill(::getpid(), SIGTERM);
            }
        },
        kBrokerLimit);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::lock_guard lock(printing);
    return failed ? 1 : 0;
}

int throughBroker(const std::vector<std::string>& args, bool json) {
    int status = 0;
    auto command = parseBrokerCommand(args, status);
    if (!command) return status == 2 ? usage() : status;
    command->json = json;
    try {
        return args[0] == "alive" ? aliveThroughBroker(*command) : listenThroughBroker(*command);
    } catch (const std::exception& error) {
        std::cerr << "tolvar-notify: " << error.what() << '\n';
        return 1;
    }
}

// The check is kept with the application in the console's settings file, beside the programs.
int check(const std::vector<std::string>& args) {
    if (args.size() < 3) return usage();
    const auto id = tolvar::settings::applicationIdOf(args[1]);
    if (!id) {
        std::cerr << "tolvar-notify: ID is an application's number or TOLVARAPPnnnn, not \"" << excerpt(args[1]) << "\"\n";
        return usage();
    }
    const auto places = tolvar::placesOfProcessOrExit("tolvar-notify");
    try {
        const std::string file = tolvar::settings::settingsFileOf(
            places, tolvar::settings::appPathOf(tolvar::ownProgramFile().parent_path()));
        const int status = tolvar::settings::checkCommand(file, *id, {args.begin() + 2, args.end()}, std::cout, std::cerr);
        return status == 2 ? usage() : status;
    } catch (const std::exception& error) {
        std::cerr << "tolvar-notify: " << error.what() << '\n';
        return 1;
    }
}

// The destinations are the engine's: the engine program beside the console sends the test alert.
int testAlert(const std::string& notifyId) {
    const std::string engine = tolvar::settings::appPathOf(tolvar::ownProgramFile().parent_path()) + "Pingra";
    ::execl(engine.c_str(), "Pingra", "--test-alert", notifyId.c_str(), static_cast<char*>(nullptr));
    std::cerr << "tolvar-notify: cannot run " << engine << ": " << std::strerror(errno) << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (tolvar::answeredHelpOrVersion(args, "tolvar-notify", std::string(kUsage) + '\n' + kHelp, std::cout)) return 0;
    // listen's --json stands right after listen.
    const bool json = args.size() > 1 && args[0] == "listen" && args[1] == "--json";
    if (json) args.erase(args.begin() + 1);
    if (args.size() < 2) return usage();
    if ((args[0] == "alive" || args[0] == "listen") && args[1] == "--broker") return throughBroker(args, json);
    if (args[0] == "check") return check(args);
    if (args[0] == "window") {
        const auto places = tolvar::placesOfProcessOrExit("tolvar-notify");
        try {
            tolvar::RegistryRoots roots(places);
            const int status = tolvar::settings::windowCommand(roots.localMachine(), args, std::cout, std::cerr);
            return status == 2 ? usage() : status;
        } catch (const std::exception& error) {
            std::cerr << "tolvar-notify: " << error.what() << '\n';
            return 1;
        }
    }
    args[1] = engineChannelOf(args[1]);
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
        if (args[0] == "silence") return silence(place, args);
        if (args[0] == "ack") return acknowledge(place, args);
        if (args[0] == "note") return addNote(place, args);
        if (args[0] == "test-alert" && args.size() == 2) return testAlert(args[1]);
        if (args[0] == "listen" && args.size() == 2) return listen(place, args[1], json);
        return usage();
    } catch (const std::exception& error) {
        std::cerr << "tolvar-notify: " << error.what() << '\n';
        return 1;
    }
}
