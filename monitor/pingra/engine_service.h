#pragma once
// Pingra's service mode: the engine for one application. Reads the
// application from the console's settings file and the mail server and
// restart command from the registry, listens on the application's notice
// channel, and carries out what the watcher decides.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "channel/access.h"
#include "monitor/core/mail_queue.h"
#include "monitor/pingra/engine_clock.h"
#include "platform/registry.h"

namespace tolvar::monitor {

struct EngineContext {
    Registry& localMachine;               // HKLM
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
};

// Runs until SIGTERM or SIGINT; SIGHUP and a replaced settings file read
// the settings again. Returns the exit status: 0 after a stop, 1 when the
// application cannot be read at the start.
int runEngine(const EngineContext& context, std::int32_t id);

}  // namespace tolvar::monitor
