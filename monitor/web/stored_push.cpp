/*
 * Reads and writes an application's three push values as DWORDs under
 * settings::applicationKey(applicationId) of the given Registry, and turns them into a
 * PushHeartbeat. readStoredPush keeps each value optional as getDWord returns it. writeStoredPush
 * touches only the values that are set. heartbeatOf checks each range before converting minutes to
 * milliseconds.
 */
#include "monitor/web/stored_push.h"

#include <stdexcept>
#include <string>

#include "settings/registry_names.h"

namespace tolvar::web {

namespace {

using settings::kPushActionValue;
using settings::kPushRestartMinutesValue;
using settings::kPushUnstableMinutesValue;

// Bounds are inclusive. For example, an unstable time of 0 against 1 to kMaxPushMinutes throws a
// message holding the registry value's name, 0 and the range.
std::uint32_t checked(std::uint32_t value, const char* name, std::uint32_t low, std::uint32_t high) {
    if (value < low || value > high)
        throw std::runtime_error(std::string(name) + " " + std::to_string(value) + " is out of its range, " +
                                 std::to_string(low) + " to " + std::to_string(high));
    return value;
}

}  // namespace

StoredPush readStoredPush(const Registry& machine, std::int32_t applicationId) {
    const std::string key = settings::applicationKey(applicationId);
    return {machine.getDWord(key, kPushUnstableMinutesValue), machine.getDWord(key, kPushRestartMinutesValue),
            machine.getDWord(key, kPushActionValue)};
}

void writeStoredPush(Registry& machine, std::int32_t applicationId, const StoredPush& values) {
    const std::string key = settings::applicationKey(applicationId);
    if (values.unstableMinutes) machine.setDWord(key, kPushUnstableMinutesValue, *values.unstableMinutes);
    if (values.restartMinutes) machine.setDWord(key, kPushRestartMinutesValue, *values.restartMinutes);
    if (values.action) machine.setDWord(key, kPushActionValue, *values.action);
}

std::optional<PushHeartbeat> heartbeatOf(const StoredPush& values) {
    if (!values.unstableMinutes) return std::nullopt;
    // The range checks come before the multiplication so that it stays within 32 bits: the largest
    // value, 10080 minutes, is 604,800,000 ms. For example, unstable 5 and restart 2 give 300,000
    // and 120,000 ms.
    constexpr std::uint32_t kMinute = 60000;
    const std::uint32_t unstable = checked(*values.unstableMinutes, kPushUnstableMinutesValue, 1, kMaxPushMinutes);
    const std::uint32_t restart = checked(values.restartMinutes.value_or(0), kPushRestartMinutesValue, 0, kMaxPushMinutes);
    // Action 1 makes the heartbeat's first field true; 0 or a missing action makes it false, and 2
    // or more throw.
    const std::uint32_t action = checked(values.action.value_or(0), kPushActionValue, 0, 1);
    return PushHeartbeat{action == 1, unstable * kMinute, restart * kMinute};
}

}  // namespace tolvar::web
