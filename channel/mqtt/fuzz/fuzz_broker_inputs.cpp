// What reaches the MQTT pieces from outside: a broker URL with its login, and
// a notice as the broker hands it on. Neither may crash or loop; a notice that
// reads must read the same once written again in the engines' shape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/mqtt/broker_url.h"
#include "channel/mqtt/notice_json.h"
#include "platform/json_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto url = tolvar::channel::parseBrokerUrl(text)) {
        if (url->endpoint.host.empty() || url->endpoint.port < 1 || url->endpoint.port > 65535) __builtin_trap();
    }
    if (auto notice = tolvar::channel::parseNoticeJson(text)) {
        std::string json = notice->code ? "{\"kind\":\"coded\",\"code\":" + std::to_string(*notice->code)
                                        : std::string("{\"kind\":\"plain\"");
        json += ",\"a\":" + tolvar::jsonString(notice->a) + ",\"b\":" + tolvar::jsonString(notice->b) +
                ",\"c\":" + tolvar::jsonString(notice->c) + "}";
        const auto again = tolvar::channel::parseNoticeJson(json);
        // The writer makes bad UTF-8 into U+FFFD: compare the texts as written.
        if (!again || again->code != notice->code) __builtin_trap();
        for (auto field : {&tolvar::channel::BrokerNotice::a, &tolvar::channel::BrokerNotice::b,
                           &tolvar::channel::BrokerNotice::c})
            if (tolvar::jsonString((*again).*field) != tolvar::jsonString((*notice).*field)) __builtin_trap();
    }
    return 0;
}
