/*
 * Turns a destination and an alert into the one HTTP request its format expects, or none when the
 * format has nothing to say for that alert. destinationRequest picks the problem step (a test
 * always opens), chooses the URL or the secret as the address, and hands off to one builder per
 * format. Each builder assembles its JSON with JsonObject and cuts texts with utf8Prefix or
 * characterPrefix where a service caps their length. problemStep and routeKindOf map an alert's
 * kind, or its follow-up's, onto what the destination does and which destinations take it.
 */
#include "monitor/core/destinations/destination_request.h"

#include "platform/iso_time.h"
#include "platform/json_string.h"
#include "platform/one_line.h"

namespace tolvar::monitor {

namespace {

using settings::DestinationFormat;

constexpr const char* kJsonType = "Content-Type: application/json; charset=utf-8";
constexpr const char* kTestMark = "[TEST] ";

// At most max bytes, cut before a character that would not fit whole.
std::string utf8Prefix(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// At most max characters (code points), as chat services count them.
std::string characterPrefix(const std::string& text, std::size_t max) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are skipped, and each other byte starts a character. Example: abc
        // with max 2 reaches its third lead byte at i 2 and returns ab.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters > max) return text.substr(0, i);
    }
    return text;
}

class JsonObject {
public:
    JsonObject& text(const char* name, std::string_view value) { return raw(name, jsonString(value)); }
    // raw takes JSON that is already formed (an object, array, number or literal) and inserts it
    // as is; text quotes and escapes the value first.
    JsonObject& raw(const char* name, std::string_view json) {
        // A comma goes before each member but the first, since out_ holds only the brace until
        // then.
        out_ += out_.size() > 1 ? "," : "";
        out_ += jsonString(name);
        out_ += ':';
        out_ += json;
        return *this;
    }
    // Returns a copy with the closing brace; the object itself stays open for more members.
    std::string done() const { return out_ + "}"; }

private:
    std::string out_ = "{";
};

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The machine's name, or the host when the machine name is empty.
const std::string& machineOf(const WebhookAlert& alert) { return alert.machine.empty() ? alert.host : alert.machine; }

std::string subjectOf(const DestinationAlert& alert) {
    return (alert.test ? kTestMark : "") + alert.alert.subject;
}

std::string messageOf(const DestinationAlert& alert) {
    return (alert.test ? kTestMark : "") + webhookMessage(alert.alert);
}

// The message in at most limit characters, the status page's link (in its
// brackets) whole at its end: the message gives way, never the link.
std::string messageWithLink(const DestinationAlert& alert, std::size_t limit, std::string_view open = "",
                            std::string_view close = "") {
    if (alert.statusUrl.empty()) return characterPrefix(messageOf(alert), limit);
    const std::string link = "\n" + std::string(open) + alert.statusUrl + std::string(close);
    // Bytes: never fewer than the characters they hold.
    return characterPrefix(messageOf(alert), limit > link.size() ? limit - link.size() : 0) + link;
}

const char* kindName(const WebhookAlert& alert) {
    // A follow-up is named by its route kind, and a first alert by its own kind; periodic covers
    // any value outside the enum.
    if (alert.followUp) return settings::routeKindName(settings::routeKindOf(alert.followUp->kind));
    switch (alert.kind) {
        case NotificationKind::NoResponse: return "no_response";
        case NotificationKind::AfterRestart: return "restart_done";
        case NotificationKind::Periodic: return "periodic";
    }
    return "periodic";
}

std::optional<DestinationRequest> alertmanagerRequest(const settings::Destination& destination,
                                                      const DestinationAlert& alert, ProblemStep step) {
    // With no hang step (a periodic report or a summary), Alertmanager gets nothing.
    if (step == ProblemStep::None) return std::nullopt;
    const WebhookAlert& a = alert.alert;
    JsonObject labels;
    // These labels identify the alert in Alertmanager, so every resend of a hang gives the same
    // ones. A test carries its own alertname and severity.
    labels.text("alertname", alert.test ? "TolvarTestAlert" : "TolvarNoResponse")
        .text("machine", machineOf(a))
        .text("application", a.application.empty() ? a.id : a.application)
        .text("notify_id", a.id)
        .text("severity", alert.test ? "info" : "critical");
    JsonObject annotations;
    annotations.text("summary", subjectOf(alert)).text("description", a.body).text("since", isoTime(alert.began));
    if (a.followUp && !a.followUp->by.empty() && step == ProblemStep::Acknowledges)
        annotations.text("acknowledged_by", a.followUp->by);
    JsonObject item;
    // startsAt is the problem's start, not the alert's time, so every alert of one hang gives the
    // same start.
    item.raw("labels", labels.done()).raw("annotations", annotations.done()).text("startsAt", isoTime(alert.began));
    // A test alert ends by itself; a hang's alert lasts until its recovery.
    if (step == ProblemStep::Ends) item.text("endsAt", isoTime(a.time));
    else if (alert.test) item.text("endsAt", isoTime(a.time + std::chrono::minutes(5)));
    if (!alert.statusUrl.empty()) item.text("generatorURL", alert.statusUrl);
    return DestinationRequest{withoutTrailingSlash(destination.url) + "/api/v2/alerts", {kJsonType},
                              "[" + item.done() + "]"};
}

std::optional<DestinationRequest> pagerDutyRequest(const settings::Destination& destination,
                                                   const DestinationAlert& alert, ProblemStep step,
                                                   const std::string& routingKey) {
    const char* action = nullptr;
    switch (step) {
        case ProblemStep::Opens:
        // Opening and updating both trigger, and PagerDuty groups them by dedup_key into one
        // incident.
        case ProblemStep::Updates: action = "trigger"; break;
        case ProblemStep::Acknowledges: action = "acknowledge"; break;
        case ProblemStep::Ends: action = "resolve"; break;
        case ProblemStep::None: return std::nullopt;
    }
    const WebhookAlert& a = alert.alert;
    JsonObject event;
    // The problem key is the dedup key, so every alert of one hang, across engine restarts too,
    // reaches the same incident. It is cut to 255 bytes on a character boundary.
    event.text("routing_key", routingKey).text("event_action", action).text("dedup_key", utf8Prefix(alert.problemKey, 255));
    // Only triggers carry a payload; acknowledge and resolve send just the key and the action.
    if (step == ProblemStep::Opens || step == ProblemStep::Updates) {
        JsonObject details;
        details.text("description", a.body).text("notify_id", a.id).text("since", isoTime(alert.began));
        if (alert.test) details.raw("test", "true");
        JsonObject payload;
        payload.text("summary", utf8Prefix(subjectOf(alert), 1024))
            .text("source", machineOf(a))
            .text("severity", alert.test ? "info" : "critical")
            .text("timestamp", isoTime(a.time))
            .text("component", a.application)
            .text("group", machineOf(a))
            .text("class", webhookAlertName(a))
            .raw("custom_details", details.done());
        event.raw("payload", payload.done()).text("client", "Tolvar");
        if (!alert.statusUrl.empty()) {
            event.text("client_url", alert.statusUrl);
            event.raw("links", "[" + JsonObject().text("href", alert.statusUrl).text("text", "Tolvar").done() + "]");
        }
    }
    // An empty URL means PagerDuty's public events endpoint, because here the secret is the
    // routing key, not the address.
    const std::string url = destination.url.empty() ? "https://events.pagerduty.com/v2/enqueue" : destination.url;
    return DestinationRequest{url, {kJsonType}, event.done()};
}

std::string fact(const char* title, const std::string& value) {
    return JsonObject().text("title", title).text("value", value).done();
}

DestinationRequest teamsRequest(const std::string& url, const DestinationAlert& alert, ProblemStep step) {
    const WebhookAlert& a = alert.alert;
    // Example: an opening is Attention and an end is Good; anything else, an update or an
    // acknowledgement, is Warning.
    const char* color = step == ProblemStep::Opens ? "Attention" : step == ProblemStep::Ends ? "Good" : "Warning";
    std::string facts = fact("ｱﾌﾟﾘｹｰｼｮﾝ", a.application) + "," + fact("監視ID", a.id) + "," + fact("ﾏｼﾝ", machineOf(a));
    // The start fact appears only when the alert has one.
    if (a.since) facts += "," + fact("発生", isoTime(*a.since));
    std::string body = "[" +
                       JsonObject()
                           .text("type", "TextBlock")
                           .text("text", subjectOf(alert))
                           .text("weight", "Bolder")
                           .text("size", "Medium")
                           .text("color", color)
                           .raw("wrap", "true")
                           .done() +
                       "," + JsonObject().text("type", "TextBlock").text("text", a.body).raw("wrap", "true").done() +
                       "," + JsonObject().text("type", "FactSet").raw("facts", "[" + facts + "]").done() + "]";
    JsonObject card;
    card.text("$schema", "http://adaptivecards.io/schemas/adaptive-card.json")
        .text("type", "AdaptiveCard")
        .text("version", "1.4")
        .raw("body", body);
    if (!alert.statusUrl.empty())
        card.raw("actions", "[" +
                                JsonObject()
                                    .text("type", "Action.OpenUrl")
                                    .text("title", "ｽﾃｰﾀｽﾍﾟｰｼﾞ")
                                    .text("url", alert.statusUrl)
                                    .done() +
                                "]");
    // Teams takes the card as an attachment of a message, with contentUrl set to JSON null.
    const std::string attachment = JsonObject()
                                       .text("contentType", "application/vnd.microsoft.card.adaptive")
                                       .raw("contentUrl", "null")
                                       .raw("content", card.done())
                                       .done();
    return {url, {kJsonType}, JsonObject().text("type", "message").raw("attachments", "[" + attachment + "]").done()};
}

DestinationRequest discordRequest(const std::string& url, const DestinationAlert& alert) {
    // Discord takes at most 2000 characters; nothing in an alert may ping anyone.
    return {url,
            {kJsonType},
            JsonObject()
                // In angle brackets: a link, without Discord's preview of the page.
                .text("content", messageWithLink(alert, 2000, "<", ">"))
                .text("username", "Tolvar")
                .raw("allowed_mentions", R"({"parse":[]})")
                .done()};
}

bool isChatNumber(const std::string& text) {
    // Example: -100123 and 42 are numbers, while -, an empty target and @channel are not; the
    // minus is allowed once, in front.
    const std::size_t digits = text.starts_with('-') ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

DestinationRequest telegramRequest(const settings::Destination& destination, const DestinationAlert& alert,
                                   const std::string& token) {
    const std::string server = destination.url.empty() ? "https://api.telegram.org" : withoutTrailingSlash(destination.url);
    JsonObject message;
    // A chat's number is an integer; a channel's @name a string.
    if (isChatNumber(destination.target)) message.raw("chat_id", destination.target);
    else message.text("chat_id", destination.target);
    message.text("text", messageWithLink(alert, 4096));
    // The token is part of the request's URL path.
    return {server + "/bot" + token + "/sendMessage", {kJsonType}, message.done()};
}

DestinationRequest ntfyRequest(const settings::Destination& destination, const DestinationAlert& alert,
                               ProblemStep step, const std::string& token) {
    const WebhookAlert& a = alert.alert;
    // Priority 3 remains for acknowledgements, ends and alerts of no hang; openings get 5 and
    // updates 4.
    int priority = 3;
    const char* tag = "information_source";
    switch (step) {
        case ProblemStep::Opens: priority = 5, tag = "rotating_light"; break;
        case ProblemStep::Updates: priority = 4, tag = "warning"; break;
        case ProblemStep::Acknowledges: tag = "eyes"; break;
        case ProblemStep::Ends: tag = "white_check_mark"; break;
        case ProblemStep::None: break;
    }
    // A test always goes at priority 3 with its own tag, whatever its step.
    if (alert.test) priority = 3, tag = "test_tube";
    JsonObject message;
    message.text("topic", destination.target)
        .text("title", subjectOf(alert))
        // Beyond 4096 bytes ntfy would make the message an attachment.
        .text("message", utf8Prefix(webhookMessage(a), 4096))
        .raw("priority", std::to_string(priority))
        .raw("tags", "[" + jsonString(tag) + "," + jsonString(kindName(a)) + "]");
    if (!alert.statusUrl.empty()) message.text("click", alert.statusUrl);
    std::vector<std::string> headers{kJsonType};
    // An empty secret sends no Authorization header.
    if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
    const std::string server = destination.url.empty() ? "https://ntfy.sh" : withoutTrailingSlash(destination.url);
    // The message is published as JSON to the server's root, with the topic named in the body
    // rather than in the path.
    return {server + "/", std::move(headers), message.done()};
}

DestinationRequest templateRequest(const settings::Destination& destination, const std::string& url,
                                   const DestinationAlert& alert) {
    // When no content type is set the body is JSON, so values are JSON-escaped by default.
    const std::string type = destination.contentType.empty() ? "application/json; charset=utf-8" : destination.contentType;
    const TemplateEscape escape = isJsonContentType(type) ? TemplateEscape::Json : TemplateEscape::None;
    return {url, {"Content-Type: " + type}, renderTemplate(destination.bodyTemplate, templateValues(alert), escape)};
}

}  // namespace

ProblemStep problemStep(const WebhookAlert& alert) {
    if (!alert.followUp) {
        // Without a follow-up, the first alert's own kind decides: a no-response alert opens, an
        // after-restart one updates, and a periodic report is no step.
        switch (alert.kind) {
            case NotificationKind::NoResponse: return ProblemStep::Opens;
            case NotificationKind::AfterRestart: return ProblemStep::Updates;
            case NotificationKind::Periodic: return ProblemStep::None;
        }
        // Reached only by a value outside the enum.
        return ProblemStep::None;
    }
    switch (alert.followUp->kind) {
        case AlertKind::NoResponse:
        case AlertKind::SilenceEnded:
        // A silence that ended and a reported failure count as openings, just as a no-response
        // does.
        case AlertKind::FailureReported: return ProblemStep::Opens;
        case AlertKind::Repeat:
        case AlertKind::RestartDone: return ProblemStep::Updates;
        case AlertKind::Acknowledged: return ProblemStep::Acknowledges;
        case AlertKind::Recovered:
        case AlertKind::RecoveredAfterRestart: return ProblemStep::Ends;
        case AlertKind::Summary:
        case AlertKind::CertificateExpiring: return ProblemStep::None;  // no hang: nothing opens or ends
    }
    return ProblemStep::None;
}

std::optional<settings::RouteKind> routeKindOf(const WebhookAlert& alert) {
    if (alert.followUp) return settings::routeKindOf(alert.followUp->kind);
    switch (alert.kind) {
        case NotificationKind::NoResponse: return settings::RouteKind::NoResponse;
        case NotificationKind::AfterRestart: return settings::RouteKind::RestartDone;
        // With no route kind, post sends a periodic report only to destinations that take every
        // kind.
        case NotificationKind::Periodic: return std::nullopt;
    }
    return std::nullopt;
}

TemplateValues templateValues(const DestinationAlert& alert) {
    const WebhookAlert& a = alert.alert;
    // The order is that of kTemplateFields. since is empty when the alert has none, and by is
    // empty when it has no follow-up.
    return {{
        {"kind", kindName(a)},
        {"alert", webhookAlertName(a)},
        {"application", a.application},
        {"id", a.id},
        {"machine", machineOf(a)},
        {"subject", subjectOf(alert)},
        {"body", a.body},
        {"text", messageOf(alert)},
        {"since", a.since ? isoTime(*a.since) : std::string()},
        {"time", isoTime(a.time)},
        {"by", a.followUp ? a.followUp->by : std::string()},
        {"status_url", alert.statusUrl},
        {"test", alert.test ? "true" : "false"},
    }};
}

std::optional<DestinationRequest> destinationRequest(const settings::Destination& destination,
                                                     const DestinationAlert& alert, const std::string& secret) {
    // A test is built as an opening whatever its kind, so every format has something to send.
    const ProblemStep step = alert.test ? ProblemStep::Opens : problemStep(alert.alert);
    // Where the URL itself is the secret, it comes from the file unless written out.
    const std::string& url = destination.url.empty() ? secret : destination.url;
    switch (destination.format) {
        case DestinationFormat::Alertmanager: return alertmanagerRequest(destination, alert, step);
        case DestinationFormat::PagerDuty: return pagerDutyRequest(destination, alert, step, secret);
        case DestinationFormat::Teams: return teamsRequest(url, alert, step);
        case DestinationFormat::Discord: return discordRequest(url, alert);
        case DestinationFormat::Telegram: return telegramRequest(destination, alert, secret);
        case DestinationFormat::Ntfy: return ntfyRequest(destination, alert, step, secret);
        case DestinationFormat::Template: return templateRequest(destination, url, alert);
    }
    // Reached only by a format outside the enum.
    return std::nullopt;
}

std::string destinationTitle(const settings::Destination& destination, const std::string& kindTitle) {
    std::string title = kindTitle + " → " + settings::formatName(destination.format);
    if (!destination.name.empty()) title += " \"" + oneLine(destination.name) + "\"";
    if (!destination.url.empty()) {
        // The server only: a URL's path and query often hold its key.
        const std::string server = webhookTitle("", destination.url);
        // Keeps what follows the first arrow and space in webhookTitle's result.
        title += " " + server.substr(server.find("→ ") + std::string_view("→ ").size());
    }
    return title;
}

}  // namespace tolvar::monitor
