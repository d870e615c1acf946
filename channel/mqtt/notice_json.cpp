#include "channel/mqtt/notice_json.h"

#include <cstdint>

#include "platform/flat_json.h"
#include "platform/json_string.h"

namespace tolvar::channel {

std::string noticeJson(const BrokerNotice& notice) {
    std::string out = R"({"kind":)" + jsonString(notice.code ? "coded" : "plain");
    if (notice.code) out += R"(,"code":)" + std::to_string(*notice.code);
    out += R"(,"a":)" + jsonString(notice.a);
    out += R"(,"b":)" + jsonString(notice.b);
    out += R"(,"c":)" + jsonString(notice.c);
    return out + "}";
}

std::optional<BrokerNotice> parseNoticeJson(std::string_view json) {
    auto object = parseFlatJsonObject(json);
    if (!object) return std::nullopt;
    auto& strings = object->strings;
    const auto kind = strings.find("kind");
    if (kind == strings.end() || !strings.contains("a") || !strings.contains("b") || !strings.contains("c"))
        return std::nullopt;
    BrokerNotice notice{std::nullopt, strings["a"], strings["b"], strings["c"]};
    if (kind->second == "coded") {
        const auto code = object->numbers.find("code");
        if (code == object->numbers.end() || code->second < INT32_MIN || code->second > INT32_MAX) return std::nullopt;
        notice.code = static_cast<std::int32_t>(code->second);
    } else if (kind->second != "plain") {
        return std::nullopt;
    }
    return notice;
}

}  // namespace tolvar::channel
