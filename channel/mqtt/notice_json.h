#pragma once
// The engines' notices as they come from the broker: {"kind":"coded"|"plain",
// "code":N (coded only),"a":…,"b":…,"c":…}, read back into the channel's
// fields. Other members are left alone, so a newer engine may add some.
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

// nullopt when the text is not such a notice.
std::optional<BrokerNotice> parseNoticeJson(std::string_view json);

}  // namespace tolvar::channel
