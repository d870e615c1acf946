#pragma once
// What the console's objects reach the outside world through. Each program's
// main builds one and hands it down; tests build as many as they need, side
// by side, each on its own registry folder.
#include <chrono>
#include <filesystem>
#include <functional>

#include "channel/access.h"
#include "console/core/file_dialog.h"
#include "console/core/mSHBF.h"
#include "console/core/message_box.h"
#include "platform/places.h"
#include "platform/registry.h"
#include "services/service_manager.h"

namespace tolvar::console {

// Today's date and the pauses the console makes. A pause ends by calling
// then: the face's clock returns at once and calls it from the event loop, so
// the windows stay live; this one waits; tests pass a clock that does not.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::year_month_day today() const;  // the local date
    virtual void pause(std::chrono::milliseconds duration, std::function<void()> then);
};

struct ConsoleContext {
    RegistryRoots& registry;   // HKLM and HKCU
    services::ServiceControl& services;  // on registry's HKLM, or the machine's supervisor
    MessageBox& messages;
    FolderDialog& folders;
    FileDialog& files;
    Clock& clock;
    Places places;             // the settings, journals and notice channel's folders
    channel::Access channelAccess{};  // who this console may be on the channel
};

}  // namespace tolvar::console
