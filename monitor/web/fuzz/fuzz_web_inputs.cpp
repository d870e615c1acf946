// What reaches tolvar-web from outside: a request's path, its push values,
// its credentials and the API's arguments, the cursor of a page's live updates, the listen
// address of the registry or the command line, the web configuration,
// journal lines, another machine's notices, and names that end up on the
// page and in the metrics. None may crash; a web configuration is taken or
// refused with a WebConfigError, nothing else; a cursor names a version
// only when it is this feed's prefix and that version in digits, one already
// published; a name may never break out of its label or its HTML text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel/mqtt/notice_json.h"
#include "monitor/web/api_request.h"
#include "monitor/web/basic_auth.h"
#include "monitor/web/fleet_feed.h"
#include "monitor/web/journal_tail.h"
#include "monitor/web/listen_address.h"
#include "monitor/web/metrics_text.h"
#include "monitor/web/push_request.h"
#include "monitor/web/status_page.h"
#include "monitor/web/web_config.h"

namespace {

std::size_t count(std::string_view text, char c) {
    std::size_t n = 0;
    for (char x : text) n += x == c;
    return n;
}

// A feed of no reachable machine: its one entry has no machine name, so
// nothing is connected to and the version is that of its problem.
const tolvar::web::FleetFeed& idleFeed() {
    static const tolvar::web::FleetFeed feed(
        {{"mqtt://127.0.0.1:1", "", "", "", "tolvar", ""}}, "here", tolvar::web::FleetFeed::Notices::Ignored,
        [](const std::string&) {}, [] { return std::int64_t{0}; });
    return feed;
}

// The version the digits name, without from_chars: nullopt when they are
// not all digits or name more than any version.
std::optional<std::uint64_t> digitsValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

void checkCursor(const std::string& text) {
    const tolvar::web::FleetFeed& feed = idleFeed();
    const std::uint64_t published = feed.current()->version;
    std::string prefix = feed.cursor(tolvar::web::FleetSnapshot{});
    prefix.pop_back();  // "<run>.0" without its version
    if (const std::uint64_t raw = feed.versionOf(text); raw != 0 && !text.starts_with(prefix)) __builtin_trap();
    const auto named = digitsValue(text);
    const std::uint64_t expected = named && *named <= published ? *named : 0;
    if (feed.versionOf(prefix + text) != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::web;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto token = pushTokenOfPath(text); token && token->empty()) __builtin_trap();
    parseListenAddress(text);
    if (const auto api = parseApiPath(text); api && api->kind == ApiRequest::Kind::Incidents && api->applicationId < 0)
        __builtin_trap();
    if (const auto since = parseSince(text); since && (*since < 0 || *since > 9223372036)) __builtin_trap();
    // Credentials keep every byte after the first colon, NULs included.
    if (const auto credentials = basicCredentials(text);
        credentials && credentials->user.find(':') != std::string::npos)
        __builtin_trap();
    checkCursor(text);
    try {
        for (const auto& [user, hash] : parseWebConfig(text, "/etc/tolvar").users)
            if (user.empty() || !isBcryptHash(hash)) __builtin_trap();
    } catch (const WebConfigError&) {
    }

    // Three values separated by line feeds, as the query's arguments.
    std::string values[3];
    std::size_t part = 0;
    for (char c : text) {
        if (c == '\n' && part < 2) ++part;
        else values[part] += c;
    }
    const PushValues push = parsePushValues([&](std::string_view name) -> std::optional<std::string> {
        if (name == "action") return values[0];
        if (name == "unstable") return values[1];
        if (name == "reboot") return values[2];
        return std::nullopt;
    });
    if (push.heartbeat.has_value() == !push.error.empty()) __builtin_trap();

    const std::vector<AppStatus> apps{{"TOLVARAPP0001", text, std::nullopt}};
    const std::string metrics = renderApplicationMetrics(apps);
    const std::vector<AppStatus> plain{{"TOLVARAPP0001", "x", std::nullopt}};
    if (count(metrics, '\n') != count(renderApplicationMetrics(plain), '\n')) __builtin_trap();
    const std::string page = renderStatusPage(apps);
    if (count(page, '<') != count(renderStatusPage(plain), '<')) __builtin_trap();
    // A journal line of any bytes stays inside its list item (whose time,
    // when it has one, is a span of its own).
    const JournalLine line = readableJournalLine(text);
    if (line.time.empty() && line.message != text) __builtin_trap();
    const PageView view{.user = "alice", .journals = {{"TOLVARAPP0001", {line}}}};
    const PageView timed{.user = "alice", .journals = {{"TOLVARAPP0001", {{"2026/12/13 10:00:00", false, "x"}}}}};
    if (count(renderStatusPage(plain, view), '<') + (line.time.empty() ? 2 : 0) !=
        count(renderStatusPage(plain, timed), '<'))
        __builtin_trap();

    // Another machine's hang notice of any text is kept unless it is longer
    // than a notice can be, and stays inside its list item.
    const auto withNotice = [](const std::string& said) {
        RemoteFleet fleet({{"mqtt://127.0.0.1:1", "", "", "", "tolvar", "web-02"}}, "web-01");
        const std::string payload = tolvar::channel::noticeJson({3, "2026/12/13 10:00:00", "TOLVARAPP0001", said});
        if (fleet.apply({"tolvar/web-02/TOLVARAPP0001/notice", payload, false}, 0) != (payload.size() <= kRemoteNoticeLimit))
            __builtin_trap();
        PageView reader;
        reader.user = "alice";
        reader.fleet = std::make_shared<const FleetSnapshot>(fleet.snapshot());
        return std::pair(reader.fleet->notices.empty(), renderStatusPage({}, reader));
    };
    if (const auto [dropped, html] = withNotice(text); !dropped && count(html, '<') != count(withNotice("x").second, '<'))
        __builtin_trap();
    return 0;
}
