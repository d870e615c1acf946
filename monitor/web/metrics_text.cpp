/*
 * Writes the Prometheus text exposition for tolvar-web. renderApplicationMetrics walks a fixed
 * table of families, each with a sampler that reads an AppStatus and may skip an application.
 * renderHistoryMetrics adds down-since and uptime figures read from the incident store and reports
 * whether the store could be read. renderPushMetrics adds the desk's rejected-push counter. Every
 * family's HELP and TYPE lines come before its samples, and each application sample carries
 * escaped id and name labels.
 */
#include "monitor/web/metrics_text.h"

#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "settings/notify_id.h"


namespace tolvar::web {

namespace {

using Sample = std::function<std::optional<std::uint64_t>(const AppStatus&)>;

// One metric family: its header text and how to sample it for one application.
struct Family {
    const char* name;
    const char* type;
    const char* help;
    Sample sample;  // nullopt: no sample for this application
    // More labels after id and name, as `,state="watching"`; none when empty.
    std::function<std::string(const AppStatus&)> moreLabels = {};
};

// Reads one engine counter through a pointer to member, so each counter family is one line in the
// table. An application with no engine status gets no sample rather than 0.
std::optional<std::uint64_t> count(const AppStatus& app, std::uint64_t channel::EngineStatus::*member) {
    if (!app.engine) return std::nullopt;
    return (*app.engine).*member;
}

const std::vector<Family>& families() {
    using channel::EngineStatus;
    // Built once on first use and reused by every render. The order here is the order of the
    // families in the output.
    static const std::vector<Family> all = {
        {"tolvar_application_up", "gauge", "1 while the engine watches the application and it answers, else 0.",
         [](const AppStatus& app) { return std::optional<std::uint64_t>(isUp(app) ? 1 : 0); }},
        {"tolvar_engine_state", "gauge",
         "Always 1; the label state is what the engine last said: none (no engine has run), waiting, watching, hung, "
         "restart_pending, restarted, stopped, or gone (it ended without saying so).",
         [](const AppStatus&) { return std::optional<std::uint64_t>(1); },
         [](const AppStatus& app) { return ",state=\"" + stateKey(app) + '"'; }},
        {"tolvar_last_heartbeat_timestamp_seconds", "gauge", "When the engine last had a heartbeat, in seconds since 1970.",
         [](const AppStatus& app) -> std::optional<std::uint64_t> {
             // With no engine or no heartbeat yet, there is no sample, so a scraper sees absence
             // rather than 0.
             if (!app.engine || !app.engine->lastHeartbeat) return std::nullopt;
             // duration_cast truncates to whole seconds.
             const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                 app.engine->lastHeartbeat->time_since_epoch());
             return static_cast<std::uint64_t>(seconds.count());
         }},
        {"tolvar_hangs_total", "counter", "Hangs detected since the engine started.",
         [](const AppStatus& app) { return count(app, &EngineStatus::hangs); }},
        {"tolvar_recoveries_total", "counter", "Hangs that ended with a heartbeat since the engine started.",
         [](const AppStatus& app) { return count(app, &EngineStatus::recoveries); }},
        {"tolvar_restarts_total", "counter", "Restart commands run since the engine started.",
         [](const AppStatus& app) { return count(app, &EngineStatus::restarts); }},
        {"tolvar_mails_sent_total", "counter", "Alert mails posted since the engine started.",
         [](const AppStatus& app) { return count(app, &EngineStatus::mails); }},
        {"tolvar_mail_failures_total", "counter", "Alert mails that could not be sent (each counted once) since the engine started.",
         [](const AppStatus& app) { return count(app, &EngineStatus::mailFailures); }},
        {"tolvar_webhook_failures_total", "counter", "Webhook posts that failed after their tries, or were refused, since the engine started.",
         [](const AppStatus& app) { return count(app, &EngineStatus::webhookFailures); }},
    };
    return all;
}

// The application's number in its notification identifier ("TOLVARAPP0007": 7).
std::optional<std::int32_t> applicationNumber(std::string_view notifyId) {
    // Only identifiers with this prefix are read from the history. applicationIdOf then gives the
    // number, or nullopt when there is none.
    if (!notifyId.starts_with("TOLVARAPP")) return std::nullopt;
    return settings::applicationIdOf(notifyId);
}

void header(std::string& out, const char* name, const char* type, const char* help) {
    // For the name x, the type gauge and the help h, this writes "# HELP x h\n# TYPE x gauge\n".
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

}  // namespace

std::string escapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // Only the three characters the format requires are escaped, so a"b becomes a\"b. Other bytes
    // pass unchanged.
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string renderApplicationMetrics(const std::vector<AppStatus>& apps) {
    std::string out;
    // Goes family by family rather than application by application, so each family's samples
    // follow its header as one group.
    for (const Family& family : families()) {
        header(out, family.name, family.type, family.help);
        for (const AppStatus& app : apps) {
            const auto value = family.sample(app);
            // A family with no value for any application still writes its header, with no samples
            // under it.
            if (!value) continue;
            // For example, the id "A1", the name "N" and 3 hangs give
            // tolvar_hangs_total{id="A1",name="N"} 3. Only tolvar_engine_state adds a further
            // label.
            out += std::string(family.name) + "{id=\"" + escapeLabelValue(app.id) + "\",name=\"" +
                   escapeLabelValue(app.name) + '"' + (family.moreLabels ? family.moreLabels(app) : std::string()) +
                   "} " + std::to_string(*value) + '\n';
        }
    }
    return out;
}

std::string renderHistoryMetrics(const std::vector<AppStatus>& apps, const IncidentStore& history,
                                 std::int64_t now) {
    // Pairs an application with its summary from the history.
    struct Sample {
        const AppStatus* app;
        ApplicationHistory history;
    };
    std::vector<Sample> samples;
    bool readable = true;
    // Any store error drops all samples, not just the failing one, so the output never mixes
    // applications that were read with ones that were not. readable carries the failure to the
    // last family.
    try {
        for (const AppStatus& app : apps)
            if (const auto id = applicationNumber(app.id))
                samples.push_back({&app, history.summary(*id, now)});
    } catch (const IncidentStoreError&) {
        samples.clear();
        readable = false;
    }
    // Leaves the label set unclosed so the uptime lines can add window="..." before the closing
    // brace.
    auto labels = [](const AppStatus& app) {
        return "{id=\"" + escapeLabelValue(app.id) + "\",name=\"" + escapeLabelValue(app.name) + '"';
    };
    // Gives the shortest text that reads back as the same double: 0.5 gives "0.5" and 1.0 gives
    // "1". If the value does not fit in 32 characters, the text is empty.
    auto ratio = [](double value) {
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof text, value);
        return std::string(text, error == std::errc() ? end : text);
    };
    std::string out;
    header(out, "tolvar_application_down_since_timestamp_seconds", "gauge",
           "When the hang that lasts began, in seconds since 1970, by the machine's history; no sample while the "
           "application answers.");
    // Only an application whose history shows a hang still under way gets a down-since sample.
    for (const Sample& sample : samples)
        if (sample.history.downSince)
            out += "tolvar_application_down_since_timestamp_seconds" + labels(*sample.app) + "} " +
                   std::to_string(*sample.history.downSince) + '\n';
    header(out, "tolvar_application_uptime_ratio", "gauge",
           "Share of the window (24h, 7d or 30d, counted from when the history began) in which the application did "
           "not hang, from 0 to 1.");
    // Three samples per application, one for each window label.
    for (const Sample& sample : samples) {
        const std::pair<const char*, double> windows[] = {
            {"24h", sample.history.uptime24h}, {"7d", sample.history.uptime7d}, {"30d", sample.history.uptime30d}};
        for (const auto& [window, value] : windows)
            out += "tolvar_application_uptime_ratio" + labels(*sample.app) + ",window=\"" + window + "\"} " +
                   ratio(value) + '\n';
    }
    header(out, "tolvar_history_readable", "gauge",
           "1 when the machine's history of incidents could be read at its last reading, else 0.");
    // Always written, even with no applications, so a scrape can tell an unreadable history from
    // an empty list.
    return out + "tolvar_history_readable " + (readable ? "1" : "0") + '\n';
}

std::string renderPushMetrics(std::uint64_t pushRejected) {
    std::string out;
    header(out, "tolvar_web_push_rejected_total", "counter",
           "Push heartbeats refused for a token that belongs to no application.");
    return out + "tolvar_web_push_rejected_total " + std::to_string(pushRejected) + '\n';
}

std::string renderMetrics(const std::vector<AppStatus>& apps, std::uint64_t pushRejected) {
    // The history metrics are not part of this text; they are rendered separately by
    // renderHistoryMetrics.
    return renderApplicationMetrics(apps) + renderPushMetrics(pushRejected);
}

}  // namespace tolvar::web
