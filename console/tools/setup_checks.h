#pragma once
// The checks of TolvarTest: whether this machine is set up for monitoring.
// Each check says what it found in one line.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "console/core/program_names.h"
#include "platform/places.h"
#include "platform/registry.h"
#include "services/service_manager.h"

namespace tolvar::console {

struct CheckResult {
    std::string name;    // what was checked
    bool ok = false;
    std::string detail;  // what was found, or why it failed
};

// "OK  name: detail" or "NG  name: detail".
std::string reportLine(const CheckResult& result);

// Both registry stores open, and the machine store takes a write. On the
// machine nothing is made: a check run as the engines' account or root
// leaves every store's mode and makes no store (the caller's own is opened
// only when it is there).
CheckResult checkRegistry(RegistryRoots& roots, PlacesMode mode = PlacesMode::Account);
// The engine program beside the console (appPath ends in "/") can run.
CheckResult checkEngine(const std::string& appPath);
// The supervisor starts a trial service, reports it running and stops it.
CheckResult checkSupervisor(services::ServiceControl& services);
// A notice sent on the channel reaches a listener.
// On the machine, with the machine's accounts and groups.
CheckResult checkChannel(const std::filesystem::path& runtimeFolder, PlacesMode mode = PlacesMode::Account);
// The mail server of the console's settings greets with a 2xx reply; with
// SmtpUser set, it takes the login (over TLS as SmtpTls says). program: how
// this check is run, for the advice when another account must run it.
CheckResult checkMailServer(Registry& localMachine, std::chrono::milliseconds timeout,
                            const std::string& program = kSetupTestProgram);

// The trial service's name, and the channel the notice check talks on.
inline constexpr const char* kSetupTestName = "TOLVAR_SETUPTEST";

struct SetupCheckOptions {
    std::string registryFolder;      // the machine store's
    std::string userRegistryFolder;  // the account's own store's, on the machine
    std::string appPath;
    std::filesystem::path runtimeFolder;
    PlacesMode mode = PlacesMode::Account;
    std::chrono::milliseconds mailTimeout{10000};
};

// Every check in turn; a check that cannot run reports NG, the others still run.
std::vector<CheckResult> runSetupChecks(const SetupCheckOptions& options);

}  // namespace tolvar::console
