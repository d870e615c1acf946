// What reaches tolvar-web from outside: a request's path, its push values
// and the API's arguments, the listen address of the registry or the command
// line, the web configuration, journal lines, and names that end up on the
// page and in the metrics. None may crash; a web configuration is taken or
// refused with a WebConfigError, nothing else; a name may never break out of
// its label or its HTML text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/web/api_request.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::web;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto token = pushTokenOfPath(text); token && token->empty()) __builtin_trap();
    parseListenAddress(text);
    if (const auto api = parseApiPath(text); api && api->kind == ApiRequest::Kind::Incidents && api->applicationId < 0)
        __builtin_trap();
    if (const auto since = parseSince(text); since && *since < 0) __builtin_trap();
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
    const PageView view{false, "alice", {{"TOLVARAPP0001", {line}}}};
    const PageView timed{false, "alice", {{"TOLVARAPP0001", {{"2026/12/13 10:00:00", false, "x"}}}}};
    if (count(renderStatusPage(plain, view), '<') + (line.time.empty() ? 2 : 0) !=
        count(renderStatusPage(plain, timed), '<'))
        __builtin_trap();
    return 0;
}
