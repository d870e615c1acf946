#pragma once
// The engines' notices on the broker: {"kind":"coded"|"plain", "code":N
// (coded only),"a":…,"b":…,"c":…}, the channel's fields. A reader leaves
// other members alone, so a newer engine may add some.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::channel {

struct BrokerNotice {
    std::optional<std::int32_t> code;  // coded notices only
    std::string a, b, c;
    bool operator==(const BrokerNotice&) const = default;
};

std::string noticeJson(const BrokerNotice& notice);
// nullopt when the text is not such a notice.
std::optional<BrokerNotice> parseNoticeJson(std::string_view json);

}  // namespace tolvar::channel
