/*
 * Turns the write API's paths and JSON bodies into requests. Paths yield a window name or an
 * application number. bodyObject reads a body into flat maps of strings, numbers and booleans,
 * which the helpers check member by member, writing a problem text when a value is wrong.
 * parseWindowBody builds a window line that parseMaintenanceWindow must accept, and parseCheckBody
 * builds a whole ApplicationCheck.
 */
#include "monitor/web/settings_request.h"

#include <utility>

#include "monitor/web/action_request.h"
#include "settings/maintenance_windows.h"
#include "settings/notify_id.h"

namespace tolvar::web {

namespace {

constexpr std::string_view kMaintenance = "/api/maintenance/";

// A member that must be a whole number within bounds, else fallback when missing.
std::optional<std::int32_t> bodyNumber(const FlatJsonObject& object, const std::string& name, std::int32_t fallback,
                                       std::int32_t lowest, std::int32_t highest, std::string& problem) {
    // A member missing from all three maps takes the fallback. A member given as a string or
    // boolean, or as a number outside lowest to highest, is a problem. problem is overwritten, so
    // when several members are wrong only the last text remains. Example: timeout 0 with lowest 1
    // gives timeout must be a number from 1 to the longest interval.
    const auto found = object.numbers.find(name);
    if (found == object.numbers.end()) {
        if (!object.strings.contains(name) && !object.booleans.contains(name)) return fallback;
    } else if (found->second >= lowest && found->second <= highest) {
        return static_cast<std::int32_t>(found->second);
    }
    problem = name + " must be a number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    return std::nullopt;
}

// Only a boolean is taken; the same member given as text or as a number is refused, not defaulted.
std::optional<bool> bodyFlag(const FlatJsonObject& object, const std::string& name, bool fallback, std::string& problem) {
    if (const auto found = object.booleans.find(name); found != object.booleans.end()) return found->second;
    if (!object.strings.contains(name) && !object.numbers.contains(name)) return fallback;
    problem = name + " must be true or false";
    return std::nullopt;
}

// A text member that must be one of choices (their index), else fallback when missing.
std::optional<int> bodyChoice(const FlatJsonObject& object, const std::string& name,
                              std::initializer_list<std::string_view> choices, std::optional<int> fallback,
                              std::string& problem) {
    const auto found = object.strings.find(name);
    // With no fallback, a missing member is a problem, as kind is. The loop builds the list for
    // the message: kind ftp gives kind must be one of none, http, tcp. For kind and method the
    // index is later cast to an enum, so their choices keep that enum's order.
    if (found == object.strings.end() && fallback && !object.numbers.contains(name) && !object.booleans.contains(name))
        return fallback;
    int index = 0;
    std::string names;
    for (std::string_view choice : choices) {
        if (found != object.strings.end() && found->second == choice) return index;
        names += (index++ == 0 ? "" : ", ") + std::string(choice);
    }
    problem = name + " must be one of " + names;
    return std::nullopt;
}

}  // namespace

std::variant<WindowRequest, std::string> parseWindowBody(std::string_view body) {
    auto parsed = bodyObject(body);
    if (const auto* wrong = std::get_if<std::string>(&parsed)) return *wrong;
    const FlatJsonObject& object = std::get<FlatJsonObject>(parsed);
    std::string problem;
    WindowRequest request;
    const auto name = bodyText(object, "name", problem);
    const auto schedule = bodyText(object, "schedule", problem);
    const auto reason = bodyText(object, "reason", problem);
    // All three are read before any is checked, so problem holds the text of whichever failed
    // last.
    if (!name || !schedule || !reason) return problem;
    if (name->empty()) return std::string("name is missing");
    if (schedule->empty()) return std::string("schedule is missing: once START END, weekly DAYS HH:MM-HH:MM or cron ...");
    request.name = *name;
    // A numeric target from 0 to 9999 becomes its notification identifier; a text target must be *
    // or something applicationIdOf accepts.
    if (const auto number = object.numbers.find("target"); number != object.numbers.end()) {
        if (number->second < 0 || number->second > 9999) return std::string("target must be an application or \"*\"");
        request.target = settings::GetNotifyId(static_cast<std::int32_t>(number->second));
    } else if (const auto text = object.strings.find("target"); text != object.strings.end()) {
        if (text->second == "*") request.target = "*";
        else if (const auto id = settings::applicationIdOf(text->second)) request.target = settings::GetNotifyId(*id);
        else return std::string("target must be an application or \"*\"");
    } else {
        return std::string("target is missing: an application or \"*\" for every application");
    }
    // Example: target *, schedule weekly Sat 02:00-04:00 and reason patch give * weekly Sat
    // 02:00-04:00 # patch. An empty reason adds no #.
    request.text = request.target + " " + *schedule;
    if (!reason->empty()) request.text += " # " + *reason;
    // What tolvar-notify would refuse is refused before anything is written.
    if (!settings::parseMaintenanceWindow(request.text, problem)) return problem;
    return request;
}

std::optional<std::string> windowNameOfPath(std::string_view path) {
    if (!path.starts_with(kMaintenance)) return std::nullopt;
    path.remove_prefix(kMaintenance.size());
    constexpr std::string_view kRemove = "/remove";
    // Both /api/maintenance/nightly and /api/maintenance/nightly/remove give nightly.
    // /api/maintenance/remove gives remove, since the suffix needs a slash before it.
    if (path.ends_with(kRemove)) path.remove_suffix(kRemove.size());
    if (path.empty() || path.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(path);
}

std::optional<std::int32_t> checkApplicationOfPath(std::string_view path) {
    constexpr std::string_view kApplications = "/api/applications/";
    constexpr std::string_view kCheck = "/check";
    if (!path.starts_with(kApplications)) return std::nullopt;
    path.remove_prefix(kApplications.size());
    // After the prefix: "/api/applications/check" ends in "/check" only through the prefix's slash.
    if (!path.ends_with(kCheck)) return std::nullopt;
    // /api/applications/12/check leaves 12; a further slash, as in 12/x/check, gives nullopt.
    path.remove_suffix(kCheck.size());
    if (path.find('/') != std::string_view::npos) return std::nullopt;
    return settings::applicationIdOf(path);
}

std::variant<settings::ApplicationCheck, std::string> parseCheckBody(std::string_view body,
                                                                     const settings::ApplicationCheck& stored) {
    using settings::ApplicationCheck;
    using settings::kLongestCheckInterval;
    auto parsed = bodyObject(body);
    if (const auto* wrong = std::get_if<std::string>(&parsed)) return *wrong;
    const FlatJsonObject& object = std::get<FlatJsonObject>(parsed);
    std::string problem;
    // Most members fall back on a default ApplicationCheck. unstable, restart_delay and restart
    // fall back on the stored check, so a body without them keeps what is set.
    const ApplicationCheck defaults;
    ApplicationCheck check;
    const auto kind = bodyChoice(object, "kind", {"none", "http", "tcp"}, std::nullopt, problem);
    const auto method = bodyChoice(object, "method", {"GET", "HEAD"}, 0, problem);
    const auto keywordRule = bodyChoice(object, "keyword_rule", {"must", "mustnot"}, 0, problem);
    const auto url = bodyText(object, "url", problem);
    const auto status = bodyText(object, "expected_status", problem);
    const auto keyword = bodyText(object, "keyword", problem);
    const auto caFile = bodyText(object, "ca_file", problem);
    const auto host = bodyText(object, "host", problem);
    // The bounds the settings are read with: a value beyond would read back as its default.
    const auto timeout = bodyNumber(object, "timeout", defaults.timeoutSeconds, 1, kLongestCheckInterval, problem);
    const auto interval = bodyNumber(object, "interval", defaults.intervalSeconds, 1, kLongestCheckInterval, problem);
    const auto warnDays = bodyNumber(object, "warn_days", defaults.certificateWarningDays, 0, 3650, problem);
    const auto port = bodyNumber(object, "port", 0, 0, 65535, problem);
    const auto unstable = bodyNumber(object, "unstable", stored.unstableSeconds, 1, kLongestCheckInterval * 7, problem);
    const auto restartDelay =
        bodyNumber(object, "restart_delay", stored.restartDelaySeconds, 0, kLongestCheckInterval, problem);
    const auto follow = bodyFlag(object, "follow_redirects", defaults.followRedirects, problem);
    const auto verify = bodyFlag(object, "verify", defaults.verifyCertificate, problem);
    const auto restart = bodyFlag(object, "restart", stored.restart, problem);
    // Every member is checked before any is used. The helpers above write problem whenever they
    // return nullopt, so an empty problem means their values are present.
    if (!problem.empty()) return problem;
    check.kind = static_cast<settings::CheckKind>(*kind);
    check.url = *url;
    check.method = static_cast<settings::CheckMethod>(*method);
    // An empty expected_status leaves the check's default expectedStatus in place.
    if (!status->empty()) {
        const auto expected = settings::ExpectedStatus::parse(*status);
        if (!expected) return std::string("expected_status must be codes and ranges from 100 to 599, as 200-299,301");
        check.expectedStatus = *expected;
    }
    check.keyword = *keyword;
    check.keywordAbsent = *keywordRule == 1;
    check.followRedirects = *follow;
    check.verifyCertificate = *verify;
    check.caFile = *caFile;
    check.certificateWarningDays = *warnDays;
    check.host = *host;
    check.port = *port;
    check.timeoutSeconds = *timeout;
    check.intervalSeconds = *interval;
    check.unstableSeconds = *unstable;
    check.restart = *restart;
    check.restartDelaySeconds = *restartDelay;
    // Rules that span several members are left to CheckProblem, run on the finished check.
    if (const auto wrong = settings::CheckProblem(check)) return *wrong;
    return check;
}

}  // namespace tolvar::web
