/*
 * Renders the read API's JSON by hand. It covers each application's state, since, heartbeat,
 * uptime and silence, for this machine's applications and for the fleet's remote ones, and one
 * application's incidents with their timelines. History arrives only through the Summary and
 * Incidents functions given at construction, and the time only through Now. applications and
 * incidents each read the clock once and use that value throughout. stateSince combines the
 * engine's record, the summary and the incident list into when the present state began, and
 * localHistory applies the same reckoning for the HTML page.
 */
#include "monitor/web/api_desk.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "monitor/web/api_request.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"
#include "settings/notify_id.h"

namespace tolvar::web {

namespace {

using std::chrono::system_clock;

std::string timeJson(std::optional<std::int64_t> seconds) {
    if (!seconds) return "null";
    // The value is Unix seconds, turned into a time point for isoTime.
    return jsonString(isoTime(system_clock::time_point(std::chrono::seconds(*seconds))));
}

std::string timeJson(const std::optional<system_clock::time_point>& time) {
    return time ? jsonString(isoTime(*time)) : "null";
}

// Six digits are more than a ratio of a month needs (2.6 s in 30 days).
std::string ratioJson(double ratio) {
    char text[32];
    // The general format with six significant digits keeps a ratio such as 0.999537 short.
    // to_chars writes no terminator, so the string is built up to the returned end.
    const auto end = std::to_chars(text, text + sizeof text, ratio, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

// An empty detail goes out as null, not as an empty text.
std::string textOrNull(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

std::string applicationJson(const AppStatus& app, std::int32_t id, const std::string& machine,
                            const std::optional<ApplicationHistory>& history,
                            std::optional<std::int64_t> since, bool loggedIn, std::int64_t now) {
    const auto& engine = app.engine;
    std::string json = "{\"id\":" + std::to_string(id) + ",\"notify_id\":" + jsonString(app.id) +
                       ",\"name\":" + jsonString(app.name) +
                       ",\"machine\":" + jsonString(engine && !engine->machine.empty() ? engine->machine : machine) +
                       ",\"remote\":false" +
                       ",\"state\":" + jsonString(stateKey(app)) + ",\"state_text\":" + jsonString(stateText(app, system_clock::time_point(std::chrono::seconds(now)))) +
                       ",\"up\":" + (isUp(app) ? "true" : "false");
    json += ",\"since\":" + timeJson(since);
    json += ",\"last_heartbeat\":" + timeJson(engine ? engine->lastHeartbeat : std::nullopt);
    json += ",\"uptime\":";
    // Without a readable summary the whole uptime object is null, not each of its three fields.
    json += history ? "{\"24h\":" + ratioJson(history->uptime24h) + ",\"7d\":" + ratioJson(history->uptime7d) +
                          ",\"30d\":" + ratioJson(history->uptime30d) + "}"
                    : std::string("null");
    json += ",\"silenced_until\":" + timeJson(engine ? engine->silencedUntil : std::nullopt);
    const bool acknowledged = engine && !engine->acknowledgedBy.empty();
    json += std::string(",\"acknowledged\":") + (acknowledged ? "true" : "false");
    // Whether the application is acknowledged goes to everyone, but the name goes only to a
    // logged-in user.
    json += ",\"acknowledged_by\":" + (acknowledged && loggedIn ? jsonString(engine->acknowledgedBy) : "null");
    return json + "}";
}

// Another machine's application as its engine told the broker: its history
// is on its own machine, so no uptime here.
std::string remoteApplicationJson(const RemoteApp& app, const RemoteMachine& machine, bool loggedIn, std::int64_t now) {
    const channel::EngineStatus& engine = app.engine;
    // A remote notify id that gives no number still gets a row, with id null.
    const auto id = settings::applicationIdOf(app.notifyId);
    const RowView row = remoteRow(app, machine, system_clock::time_point(std::chrono::seconds(now)));
    std::string json = "{\"id\":" + (id ? std::to_string(*id) : std::string("null")) +
                       ",\"notify_id\":" + jsonString(app.notifyId) + ",\"name\":" + jsonString(engine.application) +
                       ",\"machine\":" + jsonString(app.machine) + ",\"remote\":true" +
                       ",\"known\":" + (machine.known() ? "true" : "false") + ",\"state\":" + jsonString(row.state) +
                       ",\"state_text\":" + jsonString(row.stateText) + ",\"up\":" +
                       (row.state == "watching" ? "true" : "false");
    json += ",\"since\":" + timeJson(std::optional<std::int64_t>(app.since));
    json += ",\"last_heartbeat\":" + timeJson(engine.lastHeartbeat);
    json += ",\"uptime\":null";
    json += ",\"silenced_until\":" + timeJson(engine.silencedUntil);
    const bool acknowledged = !engine.acknowledgedBy.empty();
    json += std::string(",\"acknowledged\":") + (acknowledged ? "true" : "false");
    json += ",\"acknowledged_by\":" + (acknowledged && loggedIn ? jsonString(engine.acknowledgedBy) : "null");
    return json + "}";
}

std::string incidentJson(const Incident& incident) {
    return std::string("{\"kind\":") + jsonString(incidentKindKey(incident.kind)) +
           ",\"start\":" + timeJson(incident.start) + ",\"end\":" + timeJson(incident.end) +
           ",\"duration_seconds\":" + (incident.end ? std::to_string(*incident.end - incident.start) : "null") +
           ",\"restarts\":" + std::to_string(incident.restarts) +
           ",\"alerts_sent\":" + std::to_string(incident.alertsSent) + ",\"detail\":" + textOrNull(incident.detail) +
           "}";
}

}  // namespace

HttpAnswer jsonError(int status, std::string_view text) {
    // The text is escaped as a JSON string, so any message makes a valid body.
    return {status, kJsonContentType, "{\"error\":" + jsonString(text) + "}\n"};
}

ApiDesk::ApiDesk(std::string machine, Summary summary, Incidents incidents, Now now)
    : machine_(std::move(machine)), summary_(std::move(summary)), incidents_(std::move(incidents)), now_(std::move(now)) {}

HttpAnswer ApiDesk::applications(const std::vector<AppStatus>& apps, const FleetSnapshot* fleet, bool loggedIn) const {
    const std::int64_t now = now_();
    std::string json = "{\"applications\":[";
    bool first = true;
    for (const AppStatus& app : apps) {
        const auto id = settings::applicationIdOf(app.id);
        if (!id) continue;
        // std::exchange returns the old flag and clears it, so a comma goes before every element
        // but the first. Applications skipped by the continue leave no stray comma.
        if (!std::exchange(first, false)) json += ',';
        const auto history = summary_(*id, now);
        // The incidents are asked for only where the summary does not tell.
        const bool sinceFromIncidents = history && !history->downSince && app.engine;
        // The window is kDefaultIncidentDays times 86400 seconds, which for 30 days is 2,592,000
        // seconds back from now.
        const auto incidents = sinceFromIncidents ? incidents_(*id, now - kDefaultIncidentDays * 24 * 3600)
                                                  : std::optional<std::vector<Incident>>{};
        json += applicationJson(app, *id, machine_, history, stateSince(app, history, incidents), loggedIn, now);
    }
    if (fleet) {
        auto machine = fleet->machines.begin();
        for (const auto& app : fleet->apps) {
            while (machine != fleet->machines.end() && machine->machine < app->machine) ++machine;
            if (machine == fleet->machines.end() || machine->machine != app->machine) continue;
            if (!std::exchange(first, false)) json += ',';
            json += remoteApplicationJson(*app, *machine, loggedIn, now);
        }
    }
    // The answer is 200 even when a store read failed; the affected fields are simply null.
    return {200, kJsonContentType, json + "]}\n"};
}

LocalHistory ApiDesk::localHistory(const AppStatus& app, std::int64_t now) const {
    const auto id = settings::applicationIdOf(app.id);
    if (!id) return {};
    const auto history = summary_(*id, now);
    // Unlike applications, this always reads the incidents, because the bar needs them.
    const auto incidents = incidents_(*id, now - kDefaultIncidentDays * 24 * 3600);
    LocalHistory local;
    local.since = stateSince(app, history, incidents);
    if (history) local.uptime24h = history->uptime24h;
    if (incidents) {
        HangSpans hangs;
        std::optional<std::int64_t> knownSince;
        for (const Incident& incident : *incidents) {
            // Only hangs become spans, and an open hang's span has no end.
            if (incident.kind == IncidentKind::Hang) hangs.emplace_back(incident.start, incident.end);
            // knownSince is the earliest start of an incident of any kind; the first incident
            // seeds it with its own start.
            knownSince = std::min(knownSince.value_or(incident.start), incident.start);
        }
        // With no readable incidents, the bar stays at its default.
        local.bar = hangBar(hangs, knownSince, now);
    }
    return local;
}

std::optional<std::int64_t> ApiDesk::stateSince(const AppStatus& app,
                                                const std::optional<ApplicationHistory>& history,
                                                const std::optional<std::vector<Incident>>& incidents) {
    using channel::EngineRunState;
    // The engine's record says; the history, for an engine that did not.
    if (app.engine && app.engine->since)
        return std::chrono::duration_cast<std::chrono::seconds>(app.engine->since->time_since_epoch()).count();
    // No summary gives nullopt, and an application that is down counts as down since its summary's
    // downSince.
    if (!history || history->downSince) return history ? history->downSince : std::nullopt;
    if (!app.engine) return std::nullopt;
    // Up since the later of its last hang's end and its engine's start;
    // waiting since that start; stopped since the stop.
    const EngineRunState state = app.engine->state;
    // Any other run state gets no since from the incidents.
    if (state != EngineRunState::Watching && state != EngineRunState::Waiting && state != EngineRunState::Stopped)
        return std::nullopt;
    if (!incidents) return std::nullopt;
    std::optional<std::int64_t> since;
    // later keeps the latest of all candidate times, starting from the first one seen.
    auto later = [&](std::int64_t at) { since = std::max(since.value_or(at), at); };
    for (const Incident& incident : *incidents) {
        if (state == EngineRunState::Stopped) {
            // A stopped application counts from its latest engine stop.
            if (incident.kind == IncidentKind::EngineStop) later(incident.start);
        } else if (incident.kind == IncidentKind::EngineStart) {
            later(incident.start);
        } else if (state == EngineRunState::Watching && incident.kind == IncidentKind::Hang && incident.end) {
            later(*incident.end);
        }
    }
    // nullopt when no incident matched.
    return since;
}

std::optional<std::vector<IncidentTimeline>> ApiDesk::timelines(std::int32_t applicationId, std::int64_t since) const {
    auto incidents = incidents_(applicationId, since);
    if (!incidents) return std::nullopt;
    return incidentTimelines(std::move(*incidents));
}

HttpAnswer ApiDesk::incidents(const std::vector<AppStatus>& apps, std::int32_t applicationId,
                              const std::optional<std::string>& since) const {
    const AppStatus* app = nullptr;
    for (const AppStatus& each : apps)
        if (settings::applicationIdOf(each.id) == applicationId) app = &each;
    if (!app) return jsonError(404, "no application " + std::to_string(applicationId));
    std::int64_t from = now_() - kDefaultIncidentDays * 24 * 3600;
    if (since) {
        const auto parsed = parseSince(*since);
        // A since that does not parse is refused with 400 before the store is read.
        if (!parsed) return jsonError(400, "since must be Unix seconds or a time like 2026-12-13T10:00:00+09:00, before the year 2262");
        from = *parsed;
    }
    const auto incidents = incidents_(applicationId, from);
    // A store that cannot be read gives 503 here, while the applications answer stays 200.
    if (!incidents) return jsonError(503, "the incident history cannot be read now");
    std::string json = "{\"id\":" + std::to_string(applicationId) + ",\"notify_id\":" + jsonString(app->id) +
                       ",\"name\":" + jsonString(app->name) + ",\"since\":" + timeJson(from) + ",\"incidents\":[";
    bool first = true;
    for (const Incident& incident : *incidents) {
        if (!std::exchange(first, false)) json += ',';
        json += incidentJson(incident);
    }
    // The timeline is made from the same incidents listed above.
    return {200, kJsonContentType, json + "],\"timeline\":" + timelinesJson(incidentTimelines(*incidents)) + "}\n"};
}

}  // namespace tolvar::web
