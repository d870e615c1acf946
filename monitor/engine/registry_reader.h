#pragma once
// The registry values the engine uses, read on a thread of their own. The
// registry is SQLite, which waits up to its busy time-out for another
// process's transaction; the engine's loop never waits for it: it asks for a
// read and takes the values when they come, keeping the last good ones.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/engine_settings.h"
#include "settings/destinations.h"
#include "settings/maintenance_windows.h"

namespace tolvar::monitor {

struct RegistryValues {
    MailServer server;
    Broker mqtt;
    std::string restartCommand;  // the application's RestartCommand, else the machine's; no restart when empty
    int alertQuietMinutes = static_cast<int>(settings::kAlertQuietMinutes.missing);  // the machine's AlertQuietMinutes
    int renotifyMinutes = static_cast<int>(settings::kRenotifyMinutes.missing);      // the application's RenotifyMinutes
    std::vector<settings::MaintenanceWindow> windows = {};  // the machine's planned maintenance, every application's
    settings::MachineDestinations machineDestinations = {};  // for an application that names none
    std::string statusUrl = {};                               // WebPublicUrl when usable; no link when empty
    bool operator==(const RegistryValues&) const = default;
};

// The outcome of one read: the values, or why they could not be read.
struct RegistryRead {
    std::optional<RegistryValues> values;
    std::string error;
    // The journal's lines for values that cannot be used, each told once:
    // only those the read before did not find.
    std::vector<std::string> unusable;
};

class RegistryReader {
public:
    // Reads the store at databasePath through a connection of its own, open
    // only while it reads; writes to wakeFd (an eventfd, duplicated) after
    // each read. Starts with a read.
    RegistryReader(const std::string& databasePath, std::string hostName, std::int32_t applicationId, int wakeFd);
    // Never waits for a read under way: the thread ends after it, on its own.
    ~RegistryReader();
    RegistryReader(const RegistryReader&) = delete;
    RegistryReader& operator=(const RegistryReader&) = delete;

    // Reads again; asked during a read, once more after it.
    void request();
    // The outcome of the latest read not yet taken.
    std::optional<RegistryRead> take();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tolvar::monitor
