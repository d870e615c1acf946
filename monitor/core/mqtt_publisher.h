#pragma once
// The link's former name, for the files that still use it.
#include "monitor/core/broker_link.h"

namespace tolvar::monitor {
using MqttPublisher = BrokerLink;
}  // namespace tolvar::monitor
