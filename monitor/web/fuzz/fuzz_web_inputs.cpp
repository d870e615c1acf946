// What reaches tolvar-web from outside: a request's path and its push values,
// the listen address of the registry or the command line, and names that end
// up on the page and in the metrics. None may crash; a
// name may never break out of its label or its HTML text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/web/listen_address.h"
#include "monitor/web/metrics_text.h"
#include "monitor/web/push_request.h"
#include "monitor/web/status_page.h"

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
    return 0;
}
