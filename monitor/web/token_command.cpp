/*
 * Runs the token subcommand: parses the ID and the flag/value pairs, checks that the ID names an
 * application in the settings file, and stores the given push values in the machine registry. It
 * then reads the stored values back, prints the token alone on out, and prints the push URL, the
 * failure URL and the values on err. pushUrl builds the URL from the registry's WebListen value,
 * and its scheme from whether a TLS certificate is stored there. tokenCommand's exit status is 0,
 * 1 or 2, with 2 left to the caller to print the usage.
 */
#include "monitor/web/token_command.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "monitor/web/listen_address.h"
#include "monitor/web/stored_push.h"
#include "settings/application_settings.h"
#include "settings/notify_id.h"
#include "settings/push_tokens.h"
#include "platform/host_name.h"
#include "settings/server_values.h"
#include "settings/settings_values.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::web {

namespace {

// Accepts only a string made entirely of decimal digits that fits in 32 bits: "12" gives 12, while
// "", "12x", "-1" and "+3" give nullopt.
std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// changes starts as a default StoredPush and gets only the fields whose options were given.
struct TokenOptions {
    std::int32_t id = 0;
    StoredPush changes;
};

// nullopt after saying what is wrong.
std::optional<TokenOptions> parseOptions(const std::vector<std::string>& args, std::ostream& err) {
    // args[0] is "token", args[1] the ID, then flag/value pairs, so the count must be even and at
    // least 2; "token 7 --unstable" has 3 and is bad usage with no message.
    if (args.size() < 2 || args.size() % 2 != 0) return std::nullopt;
    TokenOptions options;
    const auto id = settings::applicationIdOf(args[1]);
    if (!id) {
        err << "tolvar-web: ID is a number or TOLVARAPPnnnn\n";
        return std::nullopt;
    }
    options.id = *id;
    const std::string range = "1 to " + std::to_string(kMaxPushMinutes);
    for (std::size_t at = 2; at < args.size(); at += 2) {
        // args[at + 1] exists because the count is even.
        const auto value = number(args[at + 1]);
        // Ranges are 1 to kMaxPushMinutes for --unstable, 0 to kMaxPushMinutes for --restart, and
        // 0 or 1 for --action. A repeated flag keeps its last value; an unknown flag or a bad
        // number fails the whole parse.
        if (args[at] == "--unstable" && value && *value >= 1 && *value <= kMaxPushMinutes) {
            options.changes.unstableMinutes = value;
        } else if (args[at] == "--restart" && value && *value <= kMaxPushMinutes) {
            options.changes.restartMinutes = value;
        } else if (args[at] == "--action" && value && *value <= 1) {
            options.changes.action = value;
        } else {
            err << "tolvar-web: --unstable takes minutes (" << range << "), --restart minutes (0 to "
                << kMaxPushMinutes << "), --action 0 (notify only) or 1 (restart after a hang)\n";
            return std::nullopt;
        }
    }
    return options;
}

bool knownApplication(const std::string& settingsFile, std::int32_t id, std::ostream& err) {
    // The reader says "is not exist" whatever kept it from the file.
    if (::access(settingsFile.c_str(), R_OK) != 0) {
        err << "tolvar-web: cannot read the settings " << settingsFile << ": " << std::strerror(errno) << '\n';
        return false;
    }
    // The access check above runs first because a failure here would not say why the file was not
    // read.
    xml::TarnXmlDoc document;
    document.ReadDoc(settingsFile, xml::ByFile);
    for (const auto& app : settings::ListApplications(settings::requireChild(document.Root(), "Applications")))
        if (app.id == id) return true;
    err << "tolvar-web: no application " << settings::GetNotifyId(id) << " in " << settingsFile << '\n';
    return false;
}

// With no heartbeat, the text says a push without values is refused. Otherwise it shows the stored
// minutes beside the milliseconds heartbeatOf computed, with a missing restart shown as 0.
std::string valuesText(const std::optional<PushHeartbeat>& heartbeat, const StoredPush& stored) {
    if (!heartbeat) return "none stored: a push without values is refused until --unstable MIN is stored";
    return "unstable " + std::to_string(*stored.unstableMinutes) + " min (" + std::to_string(heartbeat->unstableMs) +
           " ms), restart " + std::to_string(stored.restartMinutes.value_or(0)) + " min (" +
           std::to_string(heartbeat->rebootMs) + " ms), action " + (heartbeat->restart ? "1 (restart)" : "0 (notify only)");
}

}  // namespace

std::string pushUrl(const Registry& machine, const std::string& token) {
    const settings::WebValues stored = settings::readWebValues(machine);
    // A stored address that does not parse falls back to kDefaultListen.
    std::string listen = parseListenAddress(stored.listen) ? stored.listen : kDefaultListen;
    // A server on every address is reached by the machine's name.
    const std::size_t colon = listen.rfind(':');
    const std::string host = listen.substr(0, colon);
    if (host == "0.0.0.0" || host == "[::]") {
        if (const std::string name = hostName(); !name.empty()) listen = name + listen.substr(colon);
    }
    // The scheme follows only the registry's certificate value, not a --tls-cert given to a
    // running server.
    const bool tls = !stored.tlsCert.empty();
    return std::string(tls ? "https://" : "http://") + listen + "/push/" + token;
}

int tokenCommand(const Places& places, const std::string& settingsFile, const std::vector<std::string>& args,
                 std::ostream& out, std::ostream& err) {
    const auto options = parseOptions(args, err);
    // Bad usage; parseOptions has already written any message.
    if (!options) return 2;
    if (!knownApplication(settingsFile, options->id, err)) return 1;
    RegistryRoots roots(places);
    Registry& machine = roots.localMachine();
    // Writes only when some option was given, so a bare "token ID" leaves the stored values
    // untouched.
    if (options->changes != StoredPush{}) writeStoredPush(machine, options->id, options->changes);
    // Read back after the write, so the report shows the new options together with the values
    // already stored.
    const StoredPush stored = readStoredPush(machine, options->id);
    std::optional<PushHeartbeat> heartbeat;
    std::string values;
    // A stored value that heartbeatOf rejects with runtime_error becomes a message; the token is
    // still printed and the status stays 0.
    try {
        heartbeat = heartbeatOf(stored);
        values = valuesText(heartbeat, stored);
    } catch (const std::runtime_error& wrong) {
        values = std::string("unusable, a push without values is refused: ") + wrong.what();
    }
    const std::string token = settings::pushTokenOrMake(places.machineStore, settings::GetNotifyId(options->id));
    // Flushed so that the token reaches standard output before the lines written to standard
    // error.
    out << token << '\n' << std::flush;
    const std::string url = pushUrl(machine, token);
    // The failure URL is the push URL followed by kPushFailSuffix.
    err << "push:    " << url << "\nfailure: " << url << kPushFailSuffix << "\nvalues:  " << values << '\n';
    return 0;
}

}  // namespace tolvar::web
