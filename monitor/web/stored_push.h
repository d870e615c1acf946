#pragma once
// The push values stored for an application (the source wizard's unstable
// time, restart delay and action), which a push without values takes: DWORDs
// under the application's key of the machine's registry, in minutes.
#include <cstdint>
#include <optional>

#include "monitor/web/push_request.h"
#include "platform/registry.h"

namespace tolvar::web {

// The longest unstable time and restart delay that may be stored: a week.
inline constexpr std::uint32_t kMaxPushMinutes = 10080;

struct StoredPush {
    std::optional<std::uint32_t> unstableMinutes, restartMinutes, action;
    bool operator==(const StoredPush&) const = default;
};

StoredPush readStoredPush(const Registry& machine, std::int32_t applicationId);
// Stores the values that are set; leaves the others as they are.
void writeStoredPush(Registry& machine, std::int32_t applicationId, const StoredPush& values);

// The heartbeat of stored values: nullopt without an unstable time; a
// missing restart delay is 0 and a missing action 0 (no restart). Throws
// std::runtime_error, naming it, for a value out of its range.
std::optional<PushHeartbeat> heartbeatOf(const StoredPush& values);

}  // namespace tolvar::web
