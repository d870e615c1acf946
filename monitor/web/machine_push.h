#pragma once
// The push desk of this machine: tokens from the machine store, stored push
// values from the machine's registry, messages sent to the engines on the
// notice channel as this process's account.
#include "monitor/web/push_desk.h"
#include "platform/places.h"

namespace tolvar::web {

PushDesk machinePushDesk(const Places& places, PushDesk::Log log);

}  // namespace tolvar::web
