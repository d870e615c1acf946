#pragma once
// What main hands the engine: its places, its clock and its policies.
#include <filesystem>
#include <functional>
#include <string>

#include "channel/access.h"
#include "monitor/core/mail_queue.h"
#include "monitor/engine/engine_clock.h"

namespace tolvar::monitor {

struct EngineContext {
    // HKLM's database. Opened by the engine's registry thread alone: opening
    // it writes, and may wait for another process's transaction.
    std::string localMachineStore;
    std::string settingsFolder;           // where the console keeps SYSTEM201, ending in "/"
    std::filesystem::path runtimeFolder;  // the channel's folder and the kept state
    EngineClock& clock;
    RetryPolicy mailRetry;
    // Called at a stop while BatchPath or the restart command still runs,
    // with the exit status. The stop does not wait for them (each ends by its
    // own time-out): Pingra ends the process there. Should it return, the
    // engine waits for them after all.
    std::function<void(int status)> leaveRunningPrograms;
    channel::Access channelAccess{};  // who may send the engine what
    // Mails waiting for the mail server, in the engine's persistent state:
    // they outlive a restart of the engine and of the machine.
    std::filesystem::path outboxFolder;
    RetryPolicy webhookRetry{};
    // A supervisor follows the settings and the store and tells the engine
    // by SIGHUP; otherwise the engine follows them itself (SettingsWatch).
    bool toldOfChanges = false;
};

}  // namespace tolvar::monitor
