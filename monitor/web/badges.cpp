/*
 * Serves the public badges: parseBadgePath turns a /badge path into an application number and a
 * kind, BadgeDesk::answer checks that number against the public set, finds the application's
 * status among those it is given and picks a message and a color, and badgeSvg lays label and
 * message out as a two-part SVG whose widths come from textWidth. Uptime badges take their ratio
 * for the chosen period from the Summary callback, status badges their text from the engine's
 * state. The Now callback is read once per answer. publicApplications builds the public set from
 * the WebBadges text.
 */
#include "monitor/web/badges.h"

#include <chrono>
#include <cstdio>

#include "monitor/web/status_page.h"
#include "settings/notify_id.h"

namespace tolvar::web {

namespace {

constexpr const char* kGreen = "#4c1";
constexpr const char* kYellowGreen = "#97ca00";
constexpr const char* kYellow = "#dfb317";
constexpr const char* kRed = "#e05d44";
constexpr const char* kBlue = "#007ec6";
constexpr const char* kGrey = "#9f9f9f";

// The status page's escaping is reused for the SVG's texts and attribute values.
std::string escapeXml(std::string_view text) { return escapeHtml(text); }

// Pixels of 11 px Verdana, near enough: 7 for a narrow character, 12 for a wide one.
int textWidth(std::string_view text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so each character counts once, at its
        // lead byte: "aé" is 7 + 12 = 19.
        if ((byte & 0xC0) == 0x80) continue;
        // Half-width katakana (U+FF61 to U+FF9F, EF BD A1 to EF BE 9F) is narrow.
        const bool halfKana = byte == 0xEF && i + 1 < text.size() &&
                              (static_cast<unsigned char>(text[i + 1]) == 0xBD || static_cast<unsigned char>(text[i + 1]) == 0xBE);
        // Every other lead byte, a CJK character's for one, counts 12.
        width += byte < 0x80 || halfKana ? 7 : 12;
    }
    return width;
}

// n / 2 as SVG writes it.
std::string half(int n) { return std::to_string(n / 2) + (n % 2 ? ".5" : ""); }

// Checked in this order: no engine status is grey; a silence still running at now is blue, even
// while the application is down; an up application is green; the quiet states waiting, stopped and
// none are grey; every other state is red.
const char* stateColor(const AppStatus& app, std::int64_t now) {
    if (!app.engine) return kGrey;
    if (app.engine->silencedUntil && *app.engine->silencedUntil > std::chrono::system_clock::time_point(std::chrono::seconds(now)))
        return kBlue;
    if (isUp(app)) return kGreen;
    const std::string key = stateKey(app);
    if (key == "waiting" || key == "stopped" || key == "none") return kGrey;
    return kRed;
}

// Thresholds fall from the top: 0.9995 is green, 0.995 yellow-green, 0.97 yellow and 0.9 red.
const char* uptimeColor(double ratio) {
    if (ratio >= 0.999) return kGreen;
    if (ratio >= 0.99) return kYellowGreen;
    if (ratio >= 0.95) return kYellow;
    return kRed;
}

// Scaled to hundredths of a percent and cut by the integer cast: 0.99996 gives 9999.6, then 9999,
// then "99.99%".
std::string percent(double ratio) {
    char text[16];
    // Rounded down: 99.996 % is not 100 %.
    std::snprintf(text, sizeof text, "%.2f%%", static_cast<double>(static_cast<long long>(ratio * 10000)) / 100);
    return text;
}

}  // namespace

// For "/badge/12/status.svg" the part before the next slash, "12", gives the number, and the rest
// must be one of the two file names exactly. "/badge/12/x/status.svg" leaves "x/status.svg" and is
// refused, as is a path with no second slash.
std::optional<BadgeRequest> parseBadgePath(std::string_view path) {
    constexpr std::string_view kPrefix = "/badge/";
    if (!path.starts_with(kPrefix)) return std::nullopt;
    path.remove_prefix(kPrefix.size());
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto id = settings::applicationIdOf(path.substr(0, slash));
    const std::string_view file = path.substr(slash + 1);
    if (!id) return std::nullopt;
    if (file == "status.svg") return BadgeRequest{*id, BadgeRequest::Kind::Status};
    if (file == "uptime.svg") return BadgeRequest{*id, BadgeRequest::Kind::Uptime};
    return std::nullopt;
}

std::string badgeSvg(std::string_view label, std::string_view message, std::string_view color) {
    // Each part gets 5 px of padding on either side: a label "web" of 21 px makes a part 31 px
    // wide.
    const int labelWidth = textWidth(label) + 10, messageWidth = textWidth(message) + 10;
    const int width = labelWidth + messageWidth;
    const std::string l = escapeXml(label), m = escapeXml(message), c = escapeXml(color);
    const std::string w = std::to_string(width), lw = std::to_string(labelWidth), mw = std::to_string(messageWidth);
    // Texts are anchored at their middle: the label at half its part, the message at labelWidth
    // plus half its own part, written by half so that odd widths keep their .5 (31 gives "15.5").
    const std::string lx = half(labelWidth), mx = half(2 * labelWidth + messageWidth);
    // Each text is drawn twice, a darker copy one pixel lower as its shadow, and the gradient rect
    // lies over both parts inside the rounded clip.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"20\" role=\"img\" aria-label=\"" + l +
           ": " + m + "\">\n<title>" + l + ": " + m +
           "</title>\n<linearGradient id=\"s\" x2=\"0\" y2=\"100%\"><stop offset=\"0\" stop-color=\"#bbb\" stop-opacity=\".1\"/>"
           "<stop offset=\"1\" stop-opacity=\".1\"/></linearGradient>\n<clipPath id=\"r\"><rect width=\"" + w +
           "\" height=\"20\" rx=\"3\" fill=\"#fff\"/></clipPath>\n<g clip-path=\"url(#r)\"><rect width=\"" + lw +
           "\" height=\"20\" fill=\"#555\"/><rect x=\"" + lw + "\" width=\"" + mw + "\" height=\"20\" fill=\"" + c +
           "\"/><rect width=\"" + w + "\" height=\"20\" fill=\"url(#s)\"/></g>\n"
           "<g fill=\"#fff\" text-anchor=\"middle\" font-family=\"Verdana,Geneva,DejaVu Sans,sans-serif\" font-size=\"11\">"
           "<text x=\"" + lx + "\" y=\"15\" fill=\"#010101\" fill-opacity=\".3\">" + l + "</text><text x=\"" + lx +
           "\" y=\"14\">" + l + "</text><text x=\"" + mx + "\" y=\"15\" fill=\"#010101\" fill-opacity=\".3\">" + m +
           "</text><text x=\"" + mx + "\" y=\"14\">" + m + "</text></g>\n</svg>\n";
}

BadgeDesk::BadgeDesk(std::set<std::int32_t> shown, Summary summary, Now now)
    : shown_(std::move(shown)), summary_(std::move(summary)), now_(std::move(now)) {}

HttpAnswer BadgeDesk::answer(const std::vector<AppStatus>& apps, const BadgeRequest& request,
                             const std::optional<std::string>& period) const {
    // An application that is not public gets the same answer as one that does not exist, before
    // any status is looked at.
    if (!shown_.contains(request.applicationId)) return notFound();
    const AppStatus* app = nullptr;
    // Every status is scanned; should two carry the same number, the later one is used.
    for (const AppStatus& each : apps)
        if (settings::applicationIdOf(each.id) == request.applicationId) app = &each;
    if (!app) return notFound();
    // One reading of the clock serves both the status text and its color.
    const std::int64_t now = now_();
    if (request.kind == BadgeRequest::Kind::Status)
        return {200, kSvgContentType,
                badgeSvg(app->name, stateText(*app, std::chrono::system_clock::time_point(std::chrono::seconds(now))),
                         stateColor(*app, now))};
    // Only the three periods are taken; the check comes after the public test, so an application
    // that is not public never answers 400.
    const std::string chosen = period.value_or("24h");
    if (chosen != "24h" && chosen != "7d" && chosen != "30d")
        return {400, "text/plain; charset=utf-8", "400 Bad Request: period is 24h, 7d or 30d\n"};
    const auto history = summary_(request.applicationId, now);
    const std::string label = app->name + " " + chosen;
    // History that cannot be read gives a grey badge with a fixed message under the same label,
    // not an error.
    if (!history) return {200, kSvgContentType, badgeSvg(label, "不明", kGrey)};
    // The ratio of the chosen period, under a label such as "web 7d".
    const double ratio = chosen == "24h" ? history->uptime24h : chosen == "7d" ? history->uptime7d : history->uptime30d;
    return {200, kSvgContentType, badgeSvg(label, percent(ratio), uptimeColor(ratio))};
}

std::set<std::int32_t> publicApplications(std::string_view names) {
    std::set<std::int32_t> shown;
    while (!names.empty()) {
        // Each token runs to the next comma or space, or to the end: "3,5" yields "3", then "5",
        // where find_first_of gives npos and min cuts it to the size.
        const auto end = std::min(names.find_first_of(", "), names.size());
        if (const auto id = settings::applicationIdOf(names.substr(0, end))) shown.insert(*id);
        // Dropping one past the separator, capped at what is left, empties the view after the last
        // token and ends the loop.
        names.remove_prefix(std::min(end + 1, names.size()));
    }
    return shown;
}

}  // namespace tolvar::web
