#pragma once
#include <cstddef>
#include <cstdint>

namespace tolvar::settings {

// The children of "Calls", in their order.
enum class NotificationKind : std::int32_t { NoResponse = 1, AfterRestart = 2, Periodic = 3 };
inline constexpr std::size_t kNotificationKinds = 3;

}  // namespace tolvar::settings
