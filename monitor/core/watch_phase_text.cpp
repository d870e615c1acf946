// A phase is said in the words every reader of the engine's state uses.
#include "channel/engine_status.h"
#include "monitor/core/broker_link.h"
#include "monitor/core/watcher.h"

namespace tolvar::monitor {

const char* phaseText(WatchPhase phase) { return channel::runStateJournalText(runStateOf(phase)); }

}  // namespace tolvar::monitor
