#pragma once
// The console's clock on the Qt event loop: a pause returns at once and its
// continuation runs from a timer, so the windows stay live meanwhile.
#include "console/core/console_context.h"

namespace tolvar::console {

class EventLoopClock : public Clock {
public:
    // The caller guards then against its own end (a QPointer, say).
    void pause(std::chrono::milliseconds duration, std::function<void()> then) override;
};

}  // namespace tolvar::console
