#pragma once
// An alert in a destination's own format: the URL, headers and body of the
// POST, built from each service's published API:
// - Alertmanager: POST /api/v2/alerts, a list of one alert whose labels are
//   alertname, machine, application, notify_id and severity; the hang's
//   alerts fire it (endsAt left out, so that Alertmanager holds it until its
//   resolve_timeout unless it is sent again), its recovery ends it (endsAt).
// - PagerDuty Events API v2: trigger, acknowledge and resolve, one dedup_key a hang.
// - Microsoft Teams: a workflow webhook's message holding an Adaptive Card.
// - Discord: a webhook's message, mentions off.
// - Telegram: the Bot API's sendMessage.
// - ntfy: a message published as JSON with its title, priority and tags.
// - Template: the administrator's body with the named fields.
// Nothing is built for a kind the format has no word for (the periodic
// report to an Alertmanager or PagerDuty): then nullopt.
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/destinations/alert_template.h"
#include "monitor/core/webhook.h"
#include "settings/destinations.h"

namespace tolvar::monitor {

struct DestinationRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
};

// What the alert does to the problem it is about, for the formats that keep one open.
enum class ProblemStep { Opens, Updates, Acknowledges, Ends, None };
ProblemStep problemStep(const WebhookAlert& alert);
// The kind a destination is given it as; nullopt for the periodic report.
std::optional<settings::RouteKind> routeKindOf(const WebhookAlert& alert);

struct DestinationAlert {
    WebhookAlert alert;
    std::string problemKey;  // the hang's own key (PagerDuty's dedup_key)
    std::chrono::system_clock::time_point began;  // when the hang began
    std::string statusUrl;   // the status page's link; empty when none is known
    bool test = false;       // a test alert, marked as such everywhere
};

// The named fields of a template, each alert's own.
TemplateValues templateValues(const DestinationAlert& alert);

// secret: the first line of the destination's secret file (empty when none).
std::optional<DestinationRequest> destinationRequest(const settings::Destination& destination,
                                                     const DestinationAlert& alert, const std::string& secret);

// The destination in the journal: its name, format and server, never a path or a key.
std::string destinationTitle(const settings::Destination& destination, const std::string& kindTitle);

}  // namespace tolvar::monitor
