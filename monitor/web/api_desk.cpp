#include "monitor/web/api_desk.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "monitor/web/api_request.h"
#include "monitor/web/status_page.h"
#include "platform/iso_time.h"
#include "platform/json_string.h"
#include "settings/notify_id.h"

namespace tolvar::web {

namespace {

using std::chrono::system_clock;

std::string timeJson(std::optional<std::int64_t> seconds) {
    if (!seconds) return "null";
    return jsonString(isoTime(system_clock::time_point(std::chrono::seconds(*seconds))));
}

std::string timeJson(const std::optional<system_clock::time_point>& time) {
    return time ? jsonString(isoTime(*time)) : "null";
}

// Six digits are more than a ratio of a month needs (2.6 s in 30 days).
std::string ratioJson(double ratio) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, ratio, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

std::string textOrNull(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

std::string applicationJson(const AppStatus& app, std::int32_t id, const std::string& machine,
                            const std::optional<monitor::ApplicationHistory>& history,
                            std::optional<std::int64_t> since, bool loggedIn) {
    const auto& engine = app.engine;
    std::string json = "{\"id\":" + std::to_string(id) + ",\"notify_id\":" + jsonString(app.id) +
                       ",\"name\":" + jsonString(app.name) +
                       ",\"machine\":" + jsonString(engine && !engine->machine.empty() ? engine->machine : machine) +
                       ",\"state\":" + jsonString(stateKey(app)) + ",\"state_text\":" + jsonString(stateText(app)) +
                       ",\"up\":" + (isUp(app) ? "true" : "false");
    json += ",\"since\":" + timeJson(since);
    json += ",\"last_heartbeat\":" + timeJson(engine ? engine->lastHeartbeat : std::nullopt);
    json += ",\"uptime\":";
    json += history ? "{\"24h\":" + ratioJson(history->uptime24h) + ",\"7d\":" + ratioJson(history->uptime7d) +
                          ",\"30d\":" + ratioJson(history->uptime30d) + "}"
                    : std::string("null");
    json += ",\"silenced_until\":" + timeJson(engine ? engine->silencedUntil : std::nullopt);
    const bool acknowledged = engine && !engine->acknowledgedBy.empty();
    json += std::string(",\"acknowledged\":") + (acknowledged ? "true" : "false");
    json += ",\"acknowledged_by\":" + (acknowledged && loggedIn ? jsonString(engine->acknowledgedBy) : "null");
    return json + "}";
}

std::string incidentJson(const monitor::Incident& incident) {
    return std::string("{\"kind\":") + jsonString(monitor::incidentKindKey(incident.kind)) +
           ",\"start\":" + timeJson(incident.start) + ",\"end\":" + timeJson(incident.end) +
           ",\"duration_seconds\":" + (incident.end ? std::to_string(*incident.end - incident.start) : "null") +
           ",\"restarts\":" + std::to_string(incident.restarts) +
           ",\"alerts_sent\":" + std::to_string(incident.alertsSent) + ",\"detail\":" + textOrNull(incident.detail) +
           "}";
}

}  // namespace

HttpAnswer jsonError(int status, std::string_view text) {
    return {status, kJsonContentType, "{\"error\":" + jsonString(text) + "}\n"};
}

ApiDesk::ApiDesk(std::string machine, Summary summary, Incidents incidents, Now now)
    : machine_(std::move(machine)), summary_(std::move(summary)), incidents_(std::move(incidents)), now_(std::move(now)) {}

HttpAnswer ApiDesk::applications(const std::vector<AppStatus>& apps, bool loggedIn) const {
    const std::int64_t now = now_();
    std::string json = "{\"applications\":[";
    bool first = true;
    for (const AppStatus& app : apps) {
        const auto id = settings::applicationIdOf(app.id);
        if (!id) continue;
        if (!std::exchange(first, false)) json += ',';
        const auto history = summary_(*id, now);
        json += applicationJson(app, *id, machine_, history, stateSince(app, *id, history, now), loggedIn);
    }
    return {200, kJsonContentType, json + "]}\n"};
}

std::optional<std::int64_t> ApiDesk::stateSince(const AppStatus& app, std::int32_t applicationId,
                                                const std::optional<monitor::ApplicationHistory>& history,
                                                std::int64_t now) const {
    using channel::EngineRunState;
    using monitor::IncidentKind;
    if (!history || history->downSince) return history ? history->downSince : std::nullopt;
    if (!app.engine) return std::nullopt;
    // Up since the later of its last hang's end and its engine's start;
    // waiting since that start; stopped since the stop.
    const EngineRunState state = app.engine->state;
    if (state != EngineRunState::Watching && state != EngineRunState::Waiting && state != EngineRunState::Stopped)
        return std::nullopt;
    const auto incidents = incidents_(applicationId, now - kDefaultIncidentDays * 24 * 3600);
    if (!incidents) return std::nullopt;
    std::optional<std::int64_t> since;
    auto later = [&](std::int64_t at) { since = std::max(since.value_or(at), at); };
    for (const monitor::Incident& incident : *incidents) {
        if (state == EngineRunState::Stopped) {
            if (incident.kind == IncidentKind::EngineStop) later(incident.start);
        } else if (incident.kind == IncidentKind::EngineStart) {
            later(incident.start);
        } else if (state == EngineRunState::Watching && incident.kind == IncidentKind::Hang && incident.end) {
            later(*incident.end);
        }
    }
    return since;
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
        if (!parsed) return jsonError(400, "since must be Unix seconds or a time like 2026-12-13T10:00:00+09:00");
        from = *parsed;
    }
    const auto incidents = incidents_(applicationId, from);
    if (!incidents) return jsonError(503, "the incident history cannot be read now");
    std::string json = "{\"id\":" + std::to_string(applicationId) + ",\"notify_id\":" + jsonString(app->id) +
                       ",\"name\":" + jsonString(app->name) + ",\"since\":" + timeJson(from) + ",\"incidents\":[";
    bool first = true;
    for (const monitor::Incident& incident : *incidents) {
        if (!std::exchange(first, false)) json += ',';
        json += incidentJson(incident);
    }
    return {200, kJsonContentType, json + "]}\n"};
}

}  // namespace tolvar::web
