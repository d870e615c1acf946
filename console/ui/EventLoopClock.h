#pragma once
// The console's clock on the Qt event loop: a pause lets the windows' events
// run, as the console's waits always have.
#include "console/core/console_context.h"

namespace tolvar::console {

class EventLoopClock : public Clock {
public:
    void pause(std::chrono::milliseconds duration) override;
};

}  // namespace tolvar::console
