// What reaches the MQTT pieces from outside: a broker URL with its login, and
// a notice or an engine's state as the broker hands them on. None may crash or
// loop; what reads must read the same once written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/engine_status.h"
#include "channel/mqtt/broker_url.h"
#include "channel/mqtt/notice_json.h"
#include "platform/json_string.h"

namespace {

// The writers make bad UTF-8 into U+FFFD: compare the texts as written.
bool sameText(const std::string& a, const std::string& b) { return tolvar::jsonString(a) == tolvar::jsonString(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::channel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto url = parseBrokerUrl(text)) {
        if (url->endpoint.host.empty() || url->endpoint.port < 1 || url->endpoint.port > 65535) __builtin_trap();
    }
    if (auto notice = parseNoticeJson(text)) {
        const auto again = parseNoticeJson(noticeJson(*notice));
        if (!again || again->code != notice->code) __builtin_trap();
        for (auto field : {&BrokerNotice::a, &BrokerNotice::b, &BrokerNotice::c})
            if (!sameText((*again).*field, (*notice).*field)) __builtin_trap();
    }
    if (auto state = parseEngineStatusJson(text)) {
        const auto now = state->time.value_or(std::chrono::system_clock::time_point{});
        auto again = parseEngineStatusJson(engineStatusJson(*state, now));
        if (!again) __builtin_trap();
        for (auto field : {&EngineStatus::id, &EngineStatus::machine, &EngineStatus::application,
                           &EngineStatus::silencedBy, &EngineStatus::silenceReason, &EngineStatus::acknowledgedBy,
                           &EngineStatus::nextWindow}) {
            if (!sameText((*again).*field, (*state).*field)) __builtin_trap();
            (*again).*field = (*state).*field;
        }
        again->time = state->time;
        if (!(*again == *state)) __builtin_trap();
    }
    return 0;
}
