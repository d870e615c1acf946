/*
 * Turns the words a script gives after `check ID` into an ApplicationCheck, and turns a check back
 * into such words. parseCheckArguments reads the kind and its positional arguments, then walks the
 * rest with an Options cursor that yields each option name once; takeTime and takeHttpOption take
 * the option's value and set the check's fields. Rules between options are checked only after
 * every option is read, because options may come in any order; settleTimes then fits the times and
 * CheckProblem has the last word. checkArgumentsOf writes a check as arguments that parse back to
 * it, and shellLine quotes them for a POSIX shell.
 */
#include "settings/check_arguments.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>

#include "platform/ascii_case.h"
#include "platform/codepage.h"
#include "settings/application_settings.h"

namespace tolvar::settings {

namespace {

using std::invalid_argument;

// The unstable time may reach seven of the longest check intervals, so a long interval still
// leaves room for settleTimes' rule that the unstable time exceed it.
constexpr std::int32_t kLongestUnstable = kLongestCheckInterval * 7;
constexpr std::int32_t kLongestWarningDays = 3650;

// Text that goes into the settings file: one line, in its code page.
std::string storable(const std::string& text, const char* what) {
    // Rejects every byte below 0x20 and DEL, so tabs and line breaks are refused too; bytes from
    // 0x80 up pass here and are judged by the conversion below.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) throw invalid_argument(std::string(what) + " may not hold control characters");
    }
    try {
        // The converted text is thrown away: the call only tests that every character has a code
        // page 932 form, and the UTF-8 text is what is returned.
        utf8ToCp932(text);
    } catch (const std::exception&) {
        throw invalid_argument(std::string(what) +
                               " holds a character that the settings file (code page 932) cannot hold");
    }
    return text;
}

std::int32_t number(const std::string& option, const std::string& text, std::int32_t lowest, std::int32_t highest) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes an optional leading '-' but no '+' or spaces, and reports a value too large
    // for int32 as an error, so "+5", " 5" and "99999999999" are all refused.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // The at != end test refuses trailing text: "12s" parses 12 but stops at 's'. The empty test
    // comes first in the message's cases but is also caught by from_chars.
    if (text.empty() || error != std::errc() || at != end || value < lowest || value > highest)
        throw invalid_argument(option + " is a whole number from " + std::to_string(lowest) + " to " +
                               std::to_string(highest) + ", not \"" + text + "\"");
    return value;
}

// The options after the kind's positional arguments, each once.
class Options {
public:
    // args_ views the caller's strings and is not a copy, so they must outlive the Options.
    Options(std::span<const std::string> args, bool http) : args_(args), http_(http) {}

    bool more() const { return next_ < args_.size(); }
    // The next option's name, refused when repeated or not of this kind.
    std::string take() {
        // next_ moves past the name before it is checked, so a refused name is never revisited.
        const std::string& name = args_[next_++];
        static const std::set<std::string> times{"--timeout", "--interval", "--unstable", "--restart"};
        static const std::set<std::string> httpOnly{"--method",       "--status",    "--keyword",  "--keyword-absent",
                                                    "--no-redirects", "--no-verify", "--ca-file", "--warning-days"};
        // Every option of either kind is known here; an http option given to a tcp check is then
        // refused with its own message instead of "unknown".
        if (!times.contains(name) && !httpOnly.contains(name))
            throw invalid_argument("unknown option \"" + name + "\"");
        if (!http_ && httpOnly.contains(name)) throw invalid_argument(name + " is for http checks");
        // insert reports false for a name already recorded, which is how a repeat is caught; the
        // name is recorded before its value is read, so seen() holds it while takeHttpOption runs.
        if (!seen_.insert(name).second) throw invalid_argument(name + " is given twice");
        return name;
    }
    const std::string& value(const std::string& name) {
        // The next word is taken as the value whatever it is: in "--timeout --interval 5",
        // "--interval" becomes the time-out and number refuses it.
        if (!more()) throw invalid_argument(name + " needs a value");
        return args_[next_++];
    }
    bool seen(const std::string& name) const { return seen_.contains(name); }

private:
    std::span<const std::string> args_;
    bool http_;
    std::size_t next_ = 0;
    std::set<std::string> seen_;
};

// An option of the times, which both kinds take; false when it is none.
bool takeTime(ApplicationCheck& check, Options& options, const std::string& name) {
    // An option outside the times returns false without consuming anything, so the caller can pass
    // the same name on to takeHttpOption.
    if (name == "--timeout") check.timeoutSeconds = number(name, options.value(name), 1, kLongestCheckInterval);
    else if (name == "--interval") check.intervalSeconds = number(name, options.value(name), 1, kLongestCheckInterval);
    else if (name == "--unstable") check.unstableSeconds = number(name, options.value(name), 1, kLongestUnstable);
    else if (name == "--restart") {
        check.restart = true;
        // A delay of 0 is allowed here, unlike the other times, which start at 1.
        check.restartDelaySeconds = number(name, options.value(name), 0, kLongestCheckInterval);
    } else return false;
    return true;
}

// Reached only with a name take accepted and that is not a time, so with an http check and one of
// the http options.
void takeHttpOption(ApplicationCheck& check, Options& options, const std::string& name) {
    if (name == "--method") {
        // Lowercased first, so "GET", "Get" and "head" all pass.
        const std::string method = asciiLower(options.value(name));
        if (method != "get" && method != "head") throw invalid_argument("--method is GET or HEAD");
        check.method = method == "head" ? CheckMethod::Head : CheckMethod::Get;
    } else if (name == "--status") {
        const auto status = ExpectedStatus::parse(options.value(name));
        if (!status) throw invalid_argument("--status is codes from 100 to 599 and ranges, as 200 or 200-299,301");
        check.expectedStatus = *status;
    } else if (name == "--keyword" || name == "--keyword-absent") {
        // take has already recorded this name, so only the other keyword option can be found here;
        // the two are exclusive whichever comes first.
        if (options.seen(name == "--keyword" ? "--keyword-absent" : "--keyword"))
            throw invalid_argument("give either --keyword or --keyword-absent");
        check.keyword = storable(options.value(name), "the keyword");
        // Checked after storable so that control characters get their own message.
        if (check.keyword.empty()) throw invalid_argument(name + " needs a text");
        check.keywordAbsent = name == "--keyword-absent";
    } else if (name == "--no-redirects") {
        check.followRedirects = false;
    } else if (name == "--no-verify") {
        check.verifyCertificate = false;
    } else if (name == "--ca-file") {
        check.caFile = storable(options.value(name), "the CA file's name");
        // Only a leading '/' counts as absolute; a relative name would be looked up from the
        // engine's own folder.
        if (check.caFile.empty() || check.caFile.front() != '/')
            throw invalid_argument("--ca-file is an absolute path: the engine runs in a folder of its own");
    } else if (name == "--warning-days") {
        check.certificateWarningDays = number(name, options.value(name), 0, kLongestWarningDays);
    }
}

// The defaults cut as fitCheckTimes cuts them; what was given must fit.
void settleTimes(ApplicationCheck& check, const Options& options) {
    // A given interval is kept as given; an omitted one is cut like fitCheckTimes does. With
    // --unstable 30 and an omitted interval of 60, it becomes clamp(10, 1, 60) = 10.
    if (!options.seen("--interval"))
        check.intervalSeconds = std::clamp(check.unstableSeconds / 3, 1, check.intervalSeconds);
    // Done after the interval is settled, so an omitted time-out is cut against the final
    // interval: 10 in the example above.
    if (!options.seen("--timeout")) check.timeoutSeconds = std::min(check.timeoutSeconds, check.intervalSeconds);
    // Equal is refused too: --interval 60 --unstable 60 fails.
    if (check.unstableSeconds <= check.intervalSeconds)
        throw invalid_argument("the unstable time (" + std::to_string(check.unstableSeconds) +
                               " s) must be longer than the interval (" + std::to_string(check.intervalSeconds) +
                               " s), or the wait for each check is a hang");
    if (check.timeoutSeconds > check.intervalSeconds)
        throw invalid_argument("the time-out (" + std::to_string(check.timeoutSeconds) +
                               " s) may not be longer than the interval (" + std::to_string(check.intervalSeconds) +
                               " s)");
}

// The shell's own characters and spaces need quotes; these never do.
bool plainWord(const std::string& word) {
    // An empty word would vanish from a shell line unquoted, so it is not plain and shellLine
    // writes ''.
    if (word.empty()) return false;
    for (unsigned char c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("@%+=:,./_-").find(static_cast<char>(c)) != std::string_view::npos;
        if (!plain) return false;
    }
    return true;
}

}  // namespace

// Each failure throws std::invalid_argument with the text the caller shows; nothing is returned
// half-filled.
ApplicationCheck parseCheckArguments(std::span<const std::string> args) {
    if (args.empty()) throw invalid_argument("say http, tcp or none");
    ApplicationCheck check;
    const std::string& kind = args[0];
    std::size_t positional = 1;
    // Returns a default check; any further word, an option included, is refused.
    if (kind == "none") {
        if (args.size() > 1) throw invalid_argument("none takes nothing more");
        return check;
    } else if (kind == "http") {
        if (args.size() < 2) throw invalid_argument("http needs the URL");
        check.kind = CheckKind::Http;
        check.url = storable(args[1], "the URL");
        if (!isWebhookUrl(check.url))
            throw invalid_argument("the URL begins with http:// or https:// and a host, and holds no spaces");
        positional = 2;
    } else if (kind == "tcp") {
        if (args.size() < 3) throw invalid_argument("tcp needs the host and the port");
        check.kind = CheckKind::Tcp;
        check.host = storable(args[1], "the host");
        // A leading '-' is refused so that an option written where the host belongs is not taken
        // as a host name.
        if (check.host.empty() || check.host.find_first_of(" /") != std::string::npos || check.host.front() == '-')
            throw invalid_argument("the host is a name or an address, not \"" + check.host + "\"");
        check.port = number("the port", args[2], 1, 65535);
        positional = 3;
    } else {
        throw invalid_argument("the kind is http, tcp or none, not \"" + kind + "\"");
    }
    // The cursor sees only the words after the positional ones; the kind decides whether http
    // options are allowed.
    Options options(args.subspan(positional), check.kind == CheckKind::Http);
    while (options.more()) {
        const std::string name = options.take();
        if (!takeTime(check, options, name)) takeHttpOption(check, options, name);
    }
    // Checked after the loop because "--keyword x --method HEAD" and the reverse must both be
    // refused.
    if (check.method == CheckMethod::Head && !check.keyword.empty())
        throw invalid_argument("HEAD reads no page: a keyword needs GET");
    if (!check.verifyCertificate && !check.caFile.empty())
        throw invalid_argument("--ca-file verifies the certificate: leave out --no-verify");
    settleTimes(check, options);
    // CheckProblem gets the final say on the complete check; its text becomes the exception's
    // message.
    if (const auto problem = CheckProblem(check)) throw invalid_argument(*problem);
    return check;
}

std::vector<std::string> checkArgumentsOf(const ApplicationCheck& check) {
    // A default check to compare against, so only http options that differ from it are written.
    const ApplicationCheck defaults;
    std::vector<std::string> args;
    switch (check.kind) {
        // A none check has no times; its arguments are the single word.
        case CheckKind::None: return {"none"};
        case CheckKind::Http:
            args = {"http", check.url};
            if (check.method == CheckMethod::Head) args.insert(args.end(), {"--method", "HEAD"});
            if (check.expectedStatus != defaults.expectedStatus)
                args.insert(args.end(), {"--status", check.expectedStatus.text()});
            if (!check.keyword.empty())
                args.insert(args.end(), {check.keywordAbsent ? "--keyword-absent" : "--keyword", check.keyword});
            if (!check.followRedirects) args.push_back("--no-redirects");
            if (!check.verifyCertificate) args.push_back("--no-verify");
            if (!check.caFile.empty()) args.insert(args.end(), {"--ca-file", check.caFile});
            if (check.certificateWarningDays != defaults.certificateWarningDays)
                args.insert(args.end(), {"--warning-days", std::to_string(check.certificateWarningDays)});
            break;
        case CheckKind::Tcp: args = {"tcp", check.host, std::to_string(check.port)}; break;
    }
    // The times always: what the engine does, the time-out as it cuts it.
    args.insert(args.end(), {"--timeout", std::to_string(check.effectiveTimeoutSeconds()), "--interval",
                             std::to_string(check.intervalSeconds), "--unstable", std::to_string(check.unstableSeconds)});
    // The restart delay is written only with restart on, since --restart both turns it on and sets
    // the delay.
    if (check.restart) args.insert(args.end(), {"--restart", std::to_string(check.restartDelaySeconds)});
    return args;
}

void fitCheckTimes(ApplicationCheck& check) {
    // With unstable 2, unstable / 3 is 0 and the lower bound 1 is taken; the interval never grows,
    // because its own value is the upper bound.
    check.intervalSeconds = std::clamp(check.unstableSeconds / 3, 1, check.intervalSeconds);
    check.timeoutSeconds = std::min(check.timeoutSeconds, check.intervalSeconds);
}

std::string shellLine(std::span<const std::string> args) {
    std::string line;
    for (const std::string& arg : args) {
        // One space between words; none before the first.
        if (!line.empty()) line += ' ';
        if (plainWord(arg)) {
            line += arg;
            continue;
        }
        line += '\'';
        // Inside single quotes nothing is special except the quote itself, which is closed,
        // escaped and reopened: it's becomes 'it'\''s'.
        for (char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

}  // namespace tolvar::settings
